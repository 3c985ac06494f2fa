#pragma once
// The HTML fragment of a parse: paragraphs and block elements, no document
// wrapper. Walks the normalized text line by line and sentinel by sentinel.
#include <string>

#include "kirune/pipeline/document.h"

namespace kirune::render {

std::string render_html(const pipeline::ParsedDocument& doc);

// The same into `out`, which is cleared first and keeps its capacity: a
// caller that renders repeatedly reuses one buffer.
void render_html(const pipeline::ParsedDocument& doc, std::string& out);

// Offset of the next LF or sentinel (U+E001–U+E004) at or after `from`, or
// npos. Another 0xEE byte is ordinary text.
std::size_t next_line_or_sentinel(std::string_view text, std::size_t from);

}  // namespace kirune::render
