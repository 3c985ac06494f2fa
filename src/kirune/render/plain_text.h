#pragma once
// Plain text of a parse, for reading aloud, search and language tools: the
// words without readings, annotations or notation, one line per line of the
// source, LF endings.
#include <cstddef>
#include <string>

#include "kirune/types.h"
#include "kirune/parse/document.h"
#include "kirune/render/line_view.h"

namespace kirune::render {

// The options are the public TextOptions (kirune/types.h).

// Into `out`, which is cleared first and keeps its capacity.
void render_plain_text(const parse::ParsedDocument& doc, const TextOptions& options, std::string& out);

// The same in chunks: `buffer` is filled to about `chunk` bytes and handed to
// `sink` whenever it is full.
void render_plain_text(const parse::ParsedDocument& doc, const TextOptions& options, std::string& buffer,
                       Sink& sink, std::size_t chunk);

}  // namespace kirune::render
