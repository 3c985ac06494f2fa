#pragma once
// An open text as the client holds it: its bytes, edited in place by the
// client's changes, and its line starts, kept up to date edit by edit so
// that a change costs the bytes it moves, not a new reading of the text.
// Converts between the client's positions (line from 0, character in UTF-16
// code units or UTF-8 bytes) and the library's (line and column from 1,
// columns in code points).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/kirune.h"

namespace kirune::lsp {

// How the client counts characters on a line.
enum class Encoding : std::uint8_t { utf16, utf8 };

struct LspPosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend constexpr bool operator==(const LspPosition&, const LspPosition&) = default;
  friend constexpr auto operator<=>(const LspPosition&, const LspPosition&) = default;
};

class OpenText {
 public:
  explicit OpenText(std::string text = {});

  const std::string& text() const noexcept { return text_; }
  std::size_t line_count() const noexcept { return starts_.size(); }
  // Counts the changes, so that a parse can tell whether it is current.
  std::uint64_t edits() const noexcept { return edits_; }

  void replace_all(std::string text);
  // Replaces [from, to) (swapped when reversed) with `with`. Positions past
  // a line's end or the text's end are clamped, and a position inside a
  // character (in a surrogate pair, in a UTF-8 sequence) is moved to the
  // character's start, so the text stays valid UTF-8 whatever the client
  // sends.
  void replace(LspPosition from, LspPosition to, std::string_view with, Encoding encoding);

  // The byte offset of a client position (clamped as above).
  std::size_t offset(LspPosition at, Encoding encoding) const;
  // The byte span of line `line` without its line end.
  std::string_view line_text(std::uint32_t line) const;

  // The library's position of a client position, and back. Line 1 does not
  // count leading byte-order marks, as the library does not.
  Position source_position(LspPosition at, Encoding encoding) const;
  // Many at once, in one pass over the lines they fall on: out[i] is the
  // client position of positions[i].
  std::vector<LspPosition> client_positions(std::span<const Position> positions, Encoding encoding) const;

 private:
  // The first byte of line `line` that a column counts (after the leading
  // byte-order marks on line 0).
  std::size_t column_origin(std::uint32_t line) const;
  std::size_t line_end(std::uint32_t line) const;
  // What the client counts for the leading byte-order marks of line 0.
  std::uint32_t units_before_origin(Encoding encoding) const;

  std::string text_;
  std::vector<std::uint32_t> starts_;  // line starts; a line ends at LF, CRLF or a lone CR
  std::uint64_t edits_ = 0;
};

}  // namespace kirune::lsp
