#pragma once
// UTF-8: strict validation for bytes from outside (the command line), and the
// one decoder the recognisers use to read characters of the sanitized text,
// which is valid UTF-8. The decoder never reads past the text it is given.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kirune/scan/search.h"

namespace kirune::scan {

// Strict validation: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);
// The length of the longest valid prefix of `text`: text.size() when all of
// it is valid, else the offset of the first byte that starts no valid form.
std::size_t valid_utf8_prefix(std::string_view text);
namespace scalar {
std::size_t valid_utf8_prefix(std::string_view text);
}
#if KIRUNE_SCAN_VECTOR
namespace avx2 {
// Call only when cpu_has_avx2().
std::size_t valid_utf8_prefix(std::string_view text);
}
#endif

// What a lead byte asks of the bytes after it: the character's length (0
// for a byte that starts none) and the bounds of its second byte, which
// rule out overlong forms, surrogates and values above U+10FFFF.
struct LeadByte {
  std::size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
};
constexpr LeadByte lead_byte(unsigned char c) {
  if (c < 0x80) return {1, 0x80, 0xBF};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c >= 0xE0 && c <= 0xEF) {
    return {3, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80), static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF)};
  }
  if (c >= 0xF0 && c <= 0xF4) {
    return {4, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80), static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF)};
  }
  return {};
}

// The length of the invalid sequence at the start of `bytes` (which must
// not start a valid character): the longest prefix of it that could begin
// one, at least one byte. Each such sequence is one U+FFFD when replaced.
std::size_t invalid_utf8_length(std::string_view bytes);

// Appends the UTF-8 form of `cp` (which must be a scalar value) to `out`,
// returning the number of bytes written (1..4). `out` needs room for 4.
std::size_t encode_utf8(std::uint32_t cp, char* out);

// Bytes of the character a lead byte starts: 1 to 4 (1 for a byte that starts
// none).
constexpr std::size_t utf8_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The character that starts at text[i]; `i` moves past it.
constexpr char32_t decode_utf8(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t len = utf8_length(lead);
  if (len > text.size() - i) len = text.size() - i;
  char32_t cp = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += len;
  return cp;
}

// Start of the character that ends at `end` (> 0).
constexpr std::size_t utf8_start_before(std::string_view text, std::size_t end) {
  std::size_t p = end - 1;
  while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
  return p;
}

}  // namespace kirune::scan
