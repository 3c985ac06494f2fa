#pragma once
// The HTML fragment of a parse: paragraphs and block elements, no document
// wrapper. Walks the normalized text line by line and sentinel by sentinel.
#include <string>

#include "kirune/parse/document.h"

namespace kirune::render {

std::string render_html(const parse::ParsedDocument& doc);

// The same into `out`, which is cleared first and keeps its capacity: a
// caller that renders repeatedly reuses one buffer.
void render_html(const parse::ParsedDocument& doc, std::string& out);

}  // namespace kirune::render
