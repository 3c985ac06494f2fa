// Byte searches: the scalar reference family, the SSE2 and AVX2 families built
// from one kernel body, and the dispatcher that picks one per process.
#include "kirune/scan/search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kirune/scan/triggers.h"

#if KIRUNE_SCAN_VECTOR
#include <immintrin.h>
#endif

namespace kirune::scan {

namespace scalar {

std::size_t find_byte(std::string_view text, std::size_t from, std::uint8_t b) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (static_cast<std::uint8_t>(text[i]) == b) return i;
  }
  return npos;
}

std::size_t find_any2(std::string_view text, std::size_t from, std::uint8_t a, std::uint8_t b) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const auto x = static_cast<std::uint8_t>(text[i]);
    if (x == a || x == b) return i;
  }
  return npos;
}

std::size_t find_any5(std::string_view text, std::size_t from, std::uint8_t a, std::uint8_t b,
                      std::uint8_t c, std::uint8_t d, std::uint8_t e) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const auto x = static_cast<std::uint8_t>(text[i]);
    if (x == a || x == b || x == c || x == d || x == e) return i;
  }
  return npos;
}

std::size_t find_any7(std::string_view text, std::size_t from, const std::uint8_t (&set)[7]) {
  for (std::size_t i = from; i < text.size(); ++i) {
    for (std::uint8_t b : set) {
      if (static_cast<std::uint8_t>(text[i]) == b) return i;
    }
  }
  return npos;
}

std::size_t find_any7_or_below(std::string_view text, std::size_t from, const std::uint8_t (&set)[7],
                               std::uint8_t below) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (static_cast<std::uint8_t>(text[i]) < below || find_any7(text.substr(0, i + 1), i, set) == i) return i;
  }
  return npos;
}

std::uint64_t any7_mask64(std::string_view text, std::size_t from, const std::uint8_t (&set)[7]) {
  std::uint64_t m = 0;
  for (std::size_t k = 0; k < 64 && from < text.size() && k < text.size() - from; ++k) {
    for (std::uint8_t b : set) {
      if (static_cast<std::uint8_t>(text[from + k]) == b) m |= std::uint64_t{1} << k;
    }
  }
  return m;
}

std::uint64_t lead_pair_mask64(std::string_view text, std::size_t from, const std::uint8_t (&lead)[7],
                               const std::uint8_t (&second)[7], const std::uint8_t (&other)[7]) {
  const auto in = [](const std::uint8_t (&set)[7], char c) {
    for (std::uint8_t b : set) {
      if (static_cast<std::uint8_t>(c) == b) return true;
    }
    return false;
  };
  std::uint64_t m = 0;
  for (std::size_t k = 0; k < 64 && from < text.size() && k < text.size() - from; ++k) {
    const std::size_t at = from + k;
    const bool pair = in(lead, text[at]) && at + 3 < text.size() && in(second, text[at + 3]);
    if (pair || in(other, text[at])) m |= std::uint64_t{1} << k;
  }
  return m;
}

std::size_t find_non_ascii(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (static_cast<std::uint8_t>(text[i]) >= 0x80) return i;
  }
  return npos;
}

std::size_t find_substring(std::string_view text, std::size_t from, std::string_view needle) {
  if (from > text.size() || text.size() - from < needle.size()) return npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (std::memcmp(text.data() + i, needle.data(), needle.size()) == 0) return i;
  }
  return npos;
}

void find_marks(std::string_view text, Positions& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool feed = p[i] == '\n';
    if (feed || (i + 3 <= text.size() && trigger_kind_at(p + i).has_value())) {
      out.push_back(i > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(i));
      if (!feed) i += 2;
    }
  }
}

}  // namespace scalar

#if KIRUNE_SCAN_VECTOR

namespace sse2 {
#define KIRUNE_TARGET
using V = __m128i;
constexpr std::size_t W = 16;
namespace {
inline V load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline V splat(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
inline V eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
inline V bor(V a, V b) { return _mm_or_si128(a, b); }
inline V band(V a, V b) { return _mm_and_si128(a, b); }
inline V umin(V a, V b) { return _mm_min_epu8(a, b); }
inline std::uint32_t movemask(V v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
}  // namespace
#include "kirune/scan/kernel_body.inc"
#undef KIRUNE_TARGET
}  // namespace sse2

namespace avx2 {
#define KIRUNE_TARGET __attribute__((target("avx2")))
using V = __m256i;
constexpr std::size_t W = 32;
namespace {
KIRUNE_TARGET inline V load(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
}
KIRUNE_TARGET inline V splat(std::uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
KIRUNE_TARGET inline V eq(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
KIRUNE_TARGET inline V bor(V a, V b) { return _mm256_or_si256(a, b); }
KIRUNE_TARGET inline V band(V a, V b) { return _mm256_and_si256(a, b); }
KIRUNE_TARGET inline V umin(V a, V b) { return _mm256_min_epu8(a, b); }
KIRUNE_TARGET inline std::uint32_t movemask(V v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}
}  // namespace
#include "kirune/scan/kernel_body.inc"
#undef KIRUNE_TARGET
}  // namespace avx2

bool cpu_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

std::size_t find_non_ascii(std::string_view text, std::size_t from) {
  return cpu_has_avx2() ? avx2::find_non_ascii(text, from) : sse2::find_non_ascii(text, from);
}

std::size_t find_byte(std::string_view text, std::size_t from, std::uint8_t b) {
  return cpu_has_avx2() ? avx2::find_byte(text, from, b) : sse2::find_byte(text, from, b);
}
std::size_t find_any2(std::string_view text, std::size_t from, std::uint8_t a, std::uint8_t b) {
  return cpu_has_avx2() ? avx2::find_any2(text, from, a, b) : sse2::find_any2(text, from, a, b);
}
std::size_t find_any5(std::string_view text, std::size_t from, std::uint8_t a, std::uint8_t b,
                      std::uint8_t c, std::uint8_t d, std::uint8_t e) {
  return cpu_has_avx2() ? avx2::find_any5(text, from, a, b, c, d, e)
                        : sse2::find_any5(text, from, a, b, c, d, e);
}
std::size_t find_any7(std::string_view text, std::size_t from, const std::uint8_t (&set)[7]) {
  return cpu_has_avx2() ? avx2::find_any7(text, from, set) : sse2::find_any7(text, from, set);
}
std::size_t find_any7_or_below(std::string_view text, std::size_t from, const std::uint8_t (&set)[7],
                               std::uint8_t below) {
  return cpu_has_avx2() ? avx2::find_any7_or_below(text, from, set, below)
                        : sse2::find_any7_or_below(text, from, set, below);
}
std::uint64_t any7_mask64(std::string_view text, std::size_t from, const std::uint8_t (&set)[7]) {
  return cpu_has_avx2() ? avx2::any7_mask64(text, from, set) : sse2::any7_mask64(text, from, set);
}
std::uint64_t lead_pair_mask64(std::string_view text, std::size_t from, const std::uint8_t (&lead)[7],
                               const std::uint8_t (&second)[7], const std::uint8_t (&other)[7]) {
  return cpu_has_avx2() ? avx2::lead_pair_mask64(text, from, lead, second, other)
                        : sse2::lead_pair_mask64(text, from, lead, second, other);
}
std::size_t find_substring(std::string_view text, std::size_t from, std::string_view needle) {
  return cpu_has_avx2() ? avx2::find_substring(text, from, needle)
                        : sse2::find_substring(text, from, needle);
}
void find_marks(std::string_view text, Positions& out) {
  if (cpu_has_avx2()) {
    avx2::find_marks(text, out);
  } else {
    sse2::find_marks(text, out);
  }
}

#else  // the scalar twins alone

bool cpu_has_avx2() { return false; }

std::size_t find_non_ascii(std::string_view text, std::size_t from) { return scalar::find_non_ascii(text, from); }

std::size_t find_byte(std::string_view text, std::size_t from, std::uint8_t b) {
  return scalar::find_byte(text, from, b);
}
std::size_t find_any2(std::string_view text, std::size_t from, std::uint8_t a, std::uint8_t b) {
  return scalar::find_any2(text, from, a, b);
}
std::size_t find_any5(std::string_view text, std::size_t from, std::uint8_t a, std::uint8_t b,
                      std::uint8_t c, std::uint8_t d, std::uint8_t e) {
  return scalar::find_any5(text, from, a, b, c, d, e);
}
std::size_t find_any7(std::string_view text, std::size_t from, const std::uint8_t (&set)[7]) {
  return scalar::find_any7(text, from, set);
}
std::size_t find_any7_or_below(std::string_view text, std::size_t from, const std::uint8_t (&set)[7],
                               std::uint8_t below) {
  return scalar::find_any7_or_below(text, from, set, below);
}
std::uint64_t any7_mask64(std::string_view text, std::size_t from, const std::uint8_t (&set)[7]) {
  return scalar::any7_mask64(text, from, set);
}
std::uint64_t lead_pair_mask64(std::string_view text, std::size_t from, const std::uint8_t (&lead)[7],
                               const std::uint8_t (&second)[7], const std::uint8_t (&other)[7]) {
  return scalar::lead_pair_mask64(text, from, lead, second, other);
}
std::size_t find_substring(std::string_view text, std::size_t from, std::string_view needle) {
  return scalar::find_substring(text, from, needle);
}
void find_marks(std::string_view text, Positions& out) { scalar::find_marks(text, out); }

#endif  // KIRUNE_SCAN_VECTOR

}  // namespace kirune::scan
