#pragma once
// Span: a half-open byte range [start, end) into the sanitized text. Offsets
// are 32-bit because texts over 4 GiB are refused before any span exists.
#include <cstdint>
#include <string_view>

namespace kirune::core {

struct Span {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  constexpr Span() = default;
  constexpr Span(std::uint32_t s, std::uint32_t e) : start(s), end(e) {}

  constexpr std::uint32_t len() const { return end - start; }
  constexpr bool is_empty() const { return start == end; }
  friend constexpr bool operator==(Span, Span) = default;

  // The sub-text this span covers. A span that runs backwards, passes the
  // text's end or cuts a multi-byte character is a programming error and
  // stops the process. Inline: every text run of a parse goes through it.
  std::string_view resolve(std::string_view text) const;
};

// True when `offset` is a character boundary of `text` (the end counts).
constexpr bool is_char_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return offset == text.size();
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

[[noreturn]] void misaligned_span();

inline std::string_view Span::resolve(std::string_view text) const {
  if (start > end || end > text.size() || !is_char_boundary(text, start) || !is_char_boundary(text, end)) {
    misaligned_span();
  }
  return text.substr(start, end - start);
}

}  // namespace kirune::core
