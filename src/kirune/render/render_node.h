#pragma once
// The HTML element of one node. Every class carries the "kirune-" prefix.
#include <string>
#include <string_view>

#include "kirune/syntax/nodes.h"

namespace kirune::render {

// Appends the element for `node`. A Container node (built by the driver from
// a container-open entry) writes the opening <div> only. A warichu opener
// left open by the node is closed right after it.
void render_node(const syntax::NodeRef& node, std::string& out);

// The same inside a paragraph: warichu spans opened by inline annotations are
// counted in `warichu_open`, for the caller to close with the paragraph.
void render_node(const syntax::NodeRef& node, std::string& out, unsigned& warichu_open);

// Writes "</span>" for each open warichu span and resets the count.
void close_warichu(unsigned& open, std::string& out);

// Text inside nodes: the five HTML escapes, decoded character by character.
void escape_text_simple(std::string_view text, std::string& out);

// Text runs of the driver: the same output, found with vectorised searches.
void escape_text(std::string_view text, std::string& out);

}  // namespace kirune::render
