#pragma once
// Sanitize: the caller's source becomes the sanitized text that every span of
// the system points into. Five rewrites in a fixed order (byte-order marks,
// line endings, ruler lines, accent segments, reserved sentinel code points);
// each probes first and copies only when it has something to change.
// In: UTF-8 source. Out: sanitized text and "source_contains_pua" warnings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/core/diagnostic.h"
#include "kirune/parse/accent.h"

namespace kirune::parse {

// Where sanitizing changed the text in a way that moves a line or a column,
// in sanitized offsets, recorded only where it happens (a clean text leaves
// both lists empty). Removed byte-order marks and CRLF pairs need no record:
// neither is counted by a line or column in the source.
struct SourceEdits {
  // Each LF put before a ruler line that has no counterpart in the source.
  std::vector<std::uint32_t> inserted_line_ends;
  // Each accent segment character that stands for several source
  // characters, in text order.
  std::vector<AccentRewrite> rewrites;

  bool empty() const { return inserted_line_ends.empty() && rewrites.empty(); }
};

struct Sanitized {
  // Either a view of the caller's source (nothing rewritten) or `buffer`.
  bool owned = false;
  std::string_view view;
  std::string buffer;
  std::vector<core::Diagnostic> diagnostics;
  SourceEdits edits;

  std::string_view text() const { return owned ? std::string_view(buffer) : view; }
};

Sanitized sanitize(std::string_view source);

// The steps on their own, for tests and for the serializer's ruler pass.
std::string_view strip_leading_boms(std::string_view text);
bool contains_cr(std::string_view text);
// nullopt when no line is a ruler line (the text stays as it is). The offset
// of each LF put in goes to `inserted` when given.
std::optional<std::string> separate_ruler_lines(std::string_view text,
                                                std::vector<std::uint32_t>* inserted = nullptr);

}  // namespace kirune::parse
