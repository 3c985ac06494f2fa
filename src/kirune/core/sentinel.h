#pragma once
// The sentinels: the private-use code points U+E001–U+E004 that stand for one
// construct each in the normalized text. Sanitize replaces them in the
// caller's text, so that every sentinel the renderers meet is one the writer
// put there.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kirune::core {

inline constexpr char32_t kFirstSentinel = 0xE001;
inline constexpr char32_t kLastSentinel = 0xE004;
inline constexpr std::size_t kSentinelLength = 3;  // UTF-8 bytes: EE 80 81..84

constexpr bool is_sentinel(char32_t cp) { return cp >= kFirstSentinel && cp <= kLastSentinel; }

// True when a sentinel starts at text[i].
constexpr bool is_sentinel_at(std::string_view text, std::size_t i) {
  if (i >= text.size() || text.size() - i < kSentinelLength) return false;
  const auto b1 = static_cast<unsigned char>(text[i + 1]), b2 = static_cast<unsigned char>(text[i + 2]);
  return static_cast<unsigned char>(text[i]) == 0xEE && b1 == 0x80 && b2 >= 0x81 && b2 <= 0x84;
}

// The last UTF-8 byte of a sentinel, which tells the four apart: 0x81 for
// U+E001 up to 0x84 for U+E004.
constexpr std::uint8_t sentinel_last_byte(std::string_view text, std::size_t i) {
  return static_cast<std::uint8_t>(text[i + 2]);
}

// The code point of the sentinel at text[i] (is_sentinel_at must hold).
constexpr char32_t sentinel_code_point(std::string_view text, std::size_t i) {
  return kFirstSentinel + (sentinel_last_byte(text, i) - 0x81u);
}

}  // namespace kirune::core
