#pragma once
// The HTML element of one node. Every class carries the "kirune-" prefix.
#include <cstdint>
#include <string>
#include <string_view>

#include "kirune/syntax/nodes.h"

namespace kirune::render {

// Appends the element for `node`. A Container node (built by the driver from
// a container-open entry) writes the opening <div> only. A warichu opener
// left open by the node is closed right after it.
void render_node(const syntax::NodeRef& node, std::string& out);

// How elements are written: HTML as the fragment has it, or XHTML, which
// differs only in the hidden annotation's attribute (hidden="hidden").
enum class Markup : std::uint8_t { html, xhtml };

// The same inside a paragraph: warichu spans opened by inline annotations are
// counted in `warichu_open`, for the caller to close with the paragraph.
void render_node(const syntax::NodeRef& node, std::string& out, unsigned& warichu_open,
                 Markup markup = Markup::html);

// Writes "</span>" for each open warichu span and resets the count.
void close_warichu(unsigned& open, std::string& out);

// The entity of one of the five bytes HTML escapes, or empty for any other.
constexpr std::string_view escape_of(char c) {
  switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    case '\'': return "&#x27;";
    default: return {};
  }
}

// Text with the five HTML escapes, byte by byte.
void escape_text_simple(std::string_view text, std::string& out);

// The same output; long texts are searched with a vectorised search.
void escape_text(std::string_view text, std::string& out);

}  // namespace kirune::render
