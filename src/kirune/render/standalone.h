#pragma once
// A complete HTML5 page for reading in a browser, horizontally or in
// vertical layout: the title page, the contents, the text and the colophon
// of a book, with the stylesheets inline.
#include <string>
#include <string_view>

#include "kirune/render/reader.h"

namespace kirune::render {

// The stylesheet that styles every "kirune-" class of the fragment
// (kirune.css).
std::string_view default_stylesheet();

// What reading outputs add to it (reader.css).
std::string_view reader_stylesheet();

// `title` is the page's <title> when the book has none.
void standalone_page(const Book& book, std::string_view fallback_title, bool vertical, std::string& out);

}  // namespace kirune::render
