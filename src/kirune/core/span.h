#pragma once
// Span: a half-open byte range [start, end) into the sanitized text. Offsets
// are 32-bit because texts over 4 GiB are refused before any span exists.
#include <cstdint>
#include <string_view>

#include "kirune/types.h"

namespace kirune::core {

// The span is the public one (kirune/types.h).
using kirune::Span;

// True when `offset` is a character boundary of `text` (the end counts).
constexpr bool is_char_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return offset == text.size();
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

[[noreturn]] void misaligned_span();

// The sub-text `span` covers. A span that runs backwards, passes the text's
// end or cuts a multi-byte character is a programming error and stops the
// process. Inline: every text run of a parse goes through it.
inline std::string_view resolve(Span span, std::string_view text) {
  if (span.start > span.end || span.end > text.size() || !is_char_boundary(text, span.start) ||
      !is_char_boundary(text, span.end)) {
    misaligned_span();
  }
  return text.substr(span.start, span.end - span.start);
}

}  // namespace kirune::core
