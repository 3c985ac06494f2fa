#pragma once
// The HTML fragment of a parse: paragraphs and block elements, no document
// wrapper. Walks the normalized text line by line and sentinel by sentinel.
#include <string>

#include "kirune/types.h"
#include "kirune/parse/document.h"

namespace kirune::render {

std::string render_html(const parse::ParsedDocument& doc);

// The same into `out`, which is cleared first and keeps its capacity: a
// caller that renders repeatedly reuses one buffer.
void render_html(const parse::ParsedDocument& doc, std::string& out);

// The same in chunks: `buffer` is filled to about `chunk` bytes and handed to
// `sink` whenever it is full, so the whole fragment is never held at once.
// Runs of text longer than a chunk go to the sink as they are.
void render_html(const parse::ParsedDocument& doc, std::string& buffer, Sink& sink, std::size_t chunk);

}  // namespace kirune::render
