// Differential: every vectorised search against its scalar twin. The first
// bytes choose the search arguments; the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "kirune/scan/search.h"
#include "kirune/scan/utf8.h"

namespace {

using namespace kirune::scan;

std::vector<std::uint32_t> marks_of(void (*f)(std::string_view, Positions&), std::string_view t) {
  Positions out;
  f(t, out);
  return {out.begin(), out.end()};
}

void agree(std::size_t a, std::size_t b) {
  if (a != b) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return -1;
  const std::uint8_t b0 = data[0], b1 = data[1], b2 = data[2];
  const std::size_t needle_len = data[3] % 8;
  const std::size_t from = data[4];
  const std::string_view rest(reinterpret_cast<const char*>(data + 5), size - 5);
  const std::string_view needle = rest.substr(0, needle_len);
  const std::string_view text = rest;
  const auto expected_marks = marks_of(scalar::find_marks, text);
  if (marks_of(sse2::find_marks, text) != expected_marks) std::abort();
  agree(sse2::find_byte(text, from, b0), scalar::find_byte(text, from, b0));
  agree(sse2::find_any2(text, from, b0, b1), scalar::find_any2(text, from, b0, b1));
  agree(sse2::find_any5(text, from, b0, b1, b2, '<', '\n'), scalar::find_any5(text, from, b0, b1, b2, '<', '\n'));
  const std::uint8_t seven[7] = {b0, b1, b2, '\n', 0xEE, '&', '"'};
  agree(sse2::find_any7(text, from, seven), scalar::find_any7(text, from, seven));
  agree(sse2::find_any7_or_below(text, from, seven, b2), scalar::find_any7_or_below(text, from, seven, b2));
  if (sse2::any7_mask64(text, from, seven) != scalar::any7_mask64(text, from, seven)) std::abort();
  const std::uint8_t second[7] = {b1, b2, b0, 0x80, b1, b2, b0};
  const std::uint8_t other[7] = {b2, b2, b2, b2, b2, b2, b2};
  if (sse2::lead_pair_mask64(text, from, seven, second, other) != scalar::lead_pair_mask64(text, from, seven, second, other)) {
    std::abort();
  }
  agree(sse2::find_substring(text, from, needle), scalar::find_substring(text, from, needle));
  agree(sse2::find_non_ascii(text, from), scalar::find_non_ascii(text, from));
  if (cpu_has_avx2()) {
    if (marks_of(avx2::find_marks, text) != expected_marks) std::abort();
    agree(avx2::find_byte(text, from, b0), scalar::find_byte(text, from, b0));
    agree(avx2::find_any2(text, from, b0, b1), scalar::find_any2(text, from, b0, b1));
  agree(avx2::find_any5(text, from, b0, b1, b2, '<', '\n'), scalar::find_any5(text, from, b0, b1, b2, '<', '\n'));
    agree(avx2::find_any7(text, from, seven), scalar::find_any7(text, from, seven));
    agree(avx2::find_any7_or_below(text, from, seven, b2), scalar::find_any7_or_below(text, from, seven, b2));
    if (avx2::any7_mask64(text, from, seven) != scalar::any7_mask64(text, from, seven)) std::abort();
    if (avx2::lead_pair_mask64(text, from, seven, second, other) !=
        scalar::lead_pair_mask64(text, from, seven, second, other)) {
      std::abort();
    }
    agree(avx2::find_substring(text, from, needle), scalar::find_substring(text, from, needle));
    agree(avx2::find_non_ascii(text, from), scalar::find_non_ascii(text, from));
    agree(avx2::valid_utf8_prefix(text), scalar::valid_utf8_prefix(text));
  }
  return 0;
}
