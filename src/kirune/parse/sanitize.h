#pragma once
// Sanitize: the caller's source becomes the sanitized text that every span of
// the system points into. Five rewrites in a fixed order (byte-order marks,
// line endings, ruler lines, accent segments, reserved sentinel code points);
// each probes first and copies only when it has something to change.
// In: UTF-8 source. Out: sanitized text and "source_contains_pua" warnings.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/core/diagnostic.h"

namespace kirune::parse {

struct Sanitized {
  // Either a view of the caller's source (nothing rewritten) or `buffer`.
  bool owned = false;
  std::string_view view;
  std::string buffer;
  std::vector<core::Diagnostic> diagnostics;

  std::string_view text() const { return owned ? std::string_view(buffer) : view; }
};

Sanitized sanitize(std::string_view source);

// The steps on their own, for tests and for the serializer's ruler pass.
std::string_view strip_leading_boms(std::string_view text);
bool contains_cr(std::string_view text);
// nullopt when no line is a ruler line (the text stays as it is).
std::optional<std::string> separate_ruler_lines(std::string_view text);
bool is_ruler_line(std::string_view line);
// Trims Unicode White_Space (U+3000 included) from both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace kirune::parse
