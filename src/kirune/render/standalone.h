#pragma once
// A complete HTML5 page around a fragment, with the default stylesheet
// inline, for reading in a browser horizontally or in vertical layout.
#include <string>
#include <string_view>

namespace kirune::render {

// The stylesheet that styles every "kirune-" class (kirune.css).
std::string_view default_stylesheet();

// The page is its head, the fragment and its tail; a writer that streams the
// fragment writes the three in turn.
void standalone_head(std::string_view title, bool vertical, std::string& out);
std::string_view standalone_tail();

std::string standalone_page(std::string_view fragment, std::string_view title, bool vertical);

}  // namespace kirune::render
