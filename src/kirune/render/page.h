#pragma once
// A complete HTML5 page for reading in a browser, horizontally or in
// vertical layout: the title page, the contents, the text and the colophon
// of a book, with the stylesheets inline. Written into a sink as it goes.
#include <cstddef>
#include <string>

#include "kirune/types.h"
#include "kirune/parse/document.h"

namespace kirune::render {

// `buffer` is filled to about `chunk` bytes and handed to `sink` whenever it
// is full.
void write_page(const parse::ParsedDocument& doc, const PageOptions& options, std::string& buffer, Sink& sink,
                std::size_t chunk);

}  // namespace kirune::render
