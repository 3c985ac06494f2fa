#pragma once
// Predicates and trims over a line of text, which the parse and the outputs
// both ask: Unicode White_Space (U+3000 included) and ruler lines.
#include <cstddef>
#include <string_view>

namespace kirune::scan {

// Length of the White_Space character that starts at text[i], or 0.
std::size_t white_space_at(std::string_view text, std::size_t i);
// Length of the White_Space character that ends text[.. end), or 0.
std::size_t white_space_before(std::string_view text, std::size_t end);

// Trims White_Space from both ends.
std::string_view trim_white_space(std::string_view text);
// Nothing but White_Space.
bool is_white_space_only(std::string_view text);

// A line of ten or more of one of - = _, with White_Space around it.
bool is_ruler_line(std::string_view line);
// That, or a line of five or more hyphens -, with White_Space around it.
bool is_short_ruler_line(std::string_view line);

}  // namespace kirune::scan
