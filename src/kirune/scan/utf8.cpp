#include "kirune/scan/utf8.h"

#include <cstring>

#include "kirune/scan/search.h"

#if KIRUNE_SCAN_VECTOR
#include <immintrin.h>
#endif

namespace kirune::scan {

namespace {

// The scalar check from `i`, which starts a character.
std::size_t scalar_prefix_from(const unsigned char* p, std::size_t n, std::size_t i) {
  while (i < n) {
    // ASCII runs eight bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    const LeadByte lead = lead_byte(static_cast<unsigned char>(c));
    const std::size_t len = lead.length;
    const unsigned lo = lead.second_min, hi = lead.second_max;
    if (len == 0) return i;
    if (n - i < len) return i;
    if (p[i + 1] < lo || p[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
    }
    i += len;
  }
  return n;
}

#if KIRUNE_SCAN_VECTOR
// Where the scalar check resumes when the vector check stops at `i`, having
// found every pair of bytes before `i` valid: the first character start
// among the three bytes before `i`, since a character begun there may run
// into `i` (or be cut short at it).
std::size_t resume_point(const unsigned char* p, std::size_t i) {
  for (std::size_t j = i >= 3 ? i - 3 : 0; j < i; ++j) {
    if ((p[j] & 0xC0) != 0x80) return j;
  }
  return i;
}

#endif

}  // namespace

std::size_t invalid_utf8_length(std::string_view bytes) {
  const LeadByte lead = lead_byte(static_cast<unsigned char>(bytes[0]));
  std::size_t n = 1;
  while (n < lead.length && n < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[n]);
    if (b < (n == 1 ? lead.second_min : 0x80) || b > (n == 1 ? lead.second_max : 0xBF)) break;
    ++n;
  }
  return n;
}

namespace scalar {

std::size_t valid_utf8_prefix(std::string_view text) {
  return scalar_prefix_from(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0);
}

}  // namespace scalar

#if KIRUNE_SCAN_VECTOR
namespace avx2 {

// Validates 32 bytes at a time by classifying each byte with the one before
// it through three 16-entry tables (the high and low nibble of the earlier
// byte, the high nibble of the later one), whose AND is non-zero exactly for
// a pair that no valid text holds; a second test requires the continuation
// bytes that a three- or four-byte lead two or three places before asks for.
// The block where a fault shows, and the tail, are finished by the scalar
// check, which gives the exact offset.
__attribute__((target("avx2"))) std::size_t valid_utf8_prefix(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();

  // Bits of the pair classes.
  constexpr char kTooShort = 1 << 0;    // a lead, then no continuation
  constexpr char kTooLong = 1 << 1;     // ASCII, then a continuation
  constexpr char kOverlong3 = 1 << 2;   // E0 80..9F
  constexpr char kTooLarge = 1 << 3;    // F4 90.., F5..
  constexpr char kSurrogate = 1 << 4;   // ED A0..BF
  constexpr char kOverlong2 = 1 << 5;   // C0, C1
  constexpr char kTooLarge1000 = 1 << 6;
  constexpr char kOverlong4 = 1 << 6;   // F0 80..8F
  constexpr char kTwoConts = static_cast<char>(1 << 7);  // a continuation after a continuation
  constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

  const __m256i byte1_high = _mm256_setr_epi8(
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  //
      kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                      //
      kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,          //
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,                              //
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  //
      kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                      //
      kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,          //
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  constexpr char kHigh = kCarry | kTooLarge | kTooLarge1000;
  const __m256i byte1_low = _mm256_setr_epi8(
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,  //
      kCarry | kTooLarge, kHigh, kHigh, kHigh, kHigh, kHigh, kHigh, kHigh, kHigh,           //
      kHigh | kSurrogate, kHigh, kHigh,                                                     //
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,  //
      kCarry | kTooLarge, kHigh, kHigh, kHigh, kHigh, kHigh, kHigh, kHigh, kHigh,           //
      kHigh | kSurrogate, kHigh, kHigh);
  constexpr char kCont80 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
  constexpr char kCont90 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
  constexpr char kContA0 = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
  const __m256i byte2_high = _mm256_setr_epi8(
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,  //
      kCont80, kCont90, kContA0, kContA0, kTooShort, kTooShort, kTooShort, kTooShort,          //
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,  //
      kCont80, kCont90, kContA0, kContA0, kTooShort, kTooShort, kTooShort, kTooShort);
  // A lead in one of the last three places needs bytes of the next block.
  const __m256i incomplete_above = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,              //
      static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i third_bias = _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80));
  const __m256i fourth_bias = _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80));
  const __m256i top_bit = _mm256_set1_epi8(static_cast<char>(0x80));

  __m256i previous = _mm256_setzero_si256();
  __m256i incomplete = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    if (_mm256_movemask_epi8(input) == 0) {
      if (!_mm256_testz_si256(incomplete, incomplete)) break;
      previous = input;
      continue;
    }
    // The input shifted by one, two and three bytes, the previous block's
    // last bytes coming in front.
    const __m256i carried = _mm256_permute2x128_si256(previous, input, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(input, carried, 15);
    const __m256i prev2 = _mm256_alignr_epi8(input, carried, 14);
    const __m256i prev3 = _mm256_alignr_epi8(input, carried, 13);
    const __m256i high1 = _mm256_shuffle_epi8(byte1_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
    const __m256i low1 = _mm256_shuffle_epi8(byte1_low, _mm256_and_si256(prev1, nibble));
    const __m256i high2 = _mm256_shuffle_epi8(byte2_high, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(high1, low1), high2);
    const __m256i must_continue = _mm256_and_si256(
        _mm256_or_si256(_mm256_subs_epu8(prev2, third_bias), _mm256_subs_epu8(prev3, fourth_bias)), top_bit);
    const __m256i error = _mm256_xor_si256(must_continue, special);
    if (!_mm256_testz_si256(error, error)) break;
    incomplete = _mm256_subs_epu8(input, incomplete_above);
    previous = input;
  }
  return scalar_prefix_from(p, n, resume_point(p, i));
}

}  // namespace avx2

std::size_t valid_utf8_prefix(std::string_view text) {
  return cpu_has_avx2() ? avx2::valid_utf8_prefix(text) : scalar::valid_utf8_prefix(text);
}
#else
std::size_t valid_utf8_prefix(std::string_view text) { return scalar::valid_utf8_prefix(text); }
#endif

bool is_valid_utf8(std::string_view text) { return valid_utf8_prefix(text) == text.size(); }

std::size_t encode_utf8(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace kirune::scan
