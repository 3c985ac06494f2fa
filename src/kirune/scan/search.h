#pragma once
// Byte and multi-byte searches used across the pipeline. Each search exists
// as a vectorised kernel (SSE2 baseline, AVX2 when the CPU has it) and as a
// plain scalar twin with the same results; the unqualified functions pick the
// best kernel once per process. Targets other than x86 (WebAssembly) have
// the scalar twins alone: KIRUNE_SCAN_VECTOR is 0 there.
//
// All positions are byte offsets into `text`; a search starting at `from`
// never reports a position below `from`; "not found" is `npos`.
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "kirune/support/unfilled_allocator.h"

#if defined(__x86_64__) || defined(__i386__)
#define KIRUNE_SCAN_VECTOR 1
#else
#define KIRUNE_SCAN_VECTOR 0
#endif

namespace kirune::scan {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Written in whole steps past the end and trimmed, so growing the list
// leaves the new room unwritten.
using Positions = std::vector<std::uint32_t, support::UnfilledAllocator<std::uint32_t>>;

#define KIRUNE_SCAN_SIGNATURES                                                         \
  std::size_t find_byte(std::string_view text, std::size_t from, std::uint8_t b);       \
  std::size_t find_any2(std::string_view text, std::size_t from, std::uint8_t a, std::uint8_t b); \
  std::size_t find_any5(std::string_view text, std::size_t from, std::uint8_t a,        \
                        std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint8_t e); \
  std::size_t find_any7(std::string_view text, std::size_t from, const std::uint8_t (&set)[7]); \
  /* The first byte at or after `from` that is one of `set` or below `below`.  */      \
  std::size_t find_any7_or_below(std::string_view text, std::size_t from, const std::uint8_t (&set)[7], \
                                 std::uint8_t below);                                   \
  /* Bit k set when text[from + k] is one of `set` (k < 64; none past the end). */      \
  std::uint64_t any7_mask64(std::string_view text, std::size_t from, const std::uint8_t (&set)[7]); \
  /* Bit k set when text[from + k] is one of `other`, or is one of `lead` and */        \
  /* text[from + k + 3] one of `second` (k < 64; none past the end).           */        \
  std::uint64_t lead_pair_mask64(std::string_view text, std::size_t from, const std::uint8_t (&lead)[7], \
                                 const std::uint8_t (&second)[7], const std::uint8_t (&other)[7]); \
  /* The first byte at or after `from` with its top bit set.                   */      \
  std::size_t find_non_ascii(std::string_view text, std::size_t from);                 \
  std::size_t find_substring(std::string_view text, std::size_t from,                   \
                             std::string_view needle);                                  \
  /* Appends the start of every trigger trigram and every line feed, in one    */      \
  /* ascending list. Offsets past 32 bits are stored as 0xFFFFFFFF (the length */      \
  /* cap makes that unreachable).                                               */      \
  void find_marks(std::string_view text, Positions& out);

namespace scalar {
KIRUNE_SCAN_SIGNATURES
}
#if KIRUNE_SCAN_VECTOR
namespace sse2 {
KIRUNE_SCAN_SIGNATURES
}
namespace avx2 {
// Call only when cpu_has_avx2().
KIRUNE_SCAN_SIGNATURES
}
#endif
KIRUNE_SCAN_SIGNATURES

#undef KIRUNE_SCAN_SIGNATURES

// Always false without KIRUNE_SCAN_VECTOR.
bool cpu_has_avx2();

}  // namespace kirune::scan
