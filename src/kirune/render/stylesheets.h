#pragma once
// The stylesheets embedded in the library, generated from kirune.css and
// reader.css.
#include <string_view>

namespace kirune::render {

// The stylesheet that styles every "kirune-" class of the fragment
// (kirune.css).
std::string_view default_stylesheet();

// What reading outputs add to it (reader.css).
std::string_view reader_stylesheet();

// What reading outputs add for the wider vocabulary, in documents read with
// it (vocabulary.css).
std::string_view vocabulary_stylesheet();

}  // namespace kirune::render
