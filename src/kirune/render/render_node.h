#pragma once
// The HTML element of one node. Every class carries the "kirune-" prefix.
#include <string>
#include <string_view>

#include "kirune/syntax/nodes.h"

namespace kirune::render {

// Appends the element for `node`. A Container node (built by the driver from
// a container-open entry) writes the opening <div> only.
void render_node(const syntax::NodeRef& node, std::string& out);

// Text inside nodes: the five HTML escapes, decoded character by character.
void escape_text_simple(std::string_view text, std::string& out);

// Text runs of the driver: the same output, found with vectorised searches.
void escape_text(std::string_view text, std::string& out);

}  // namespace kirune::render
