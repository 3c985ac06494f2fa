#pragma once
// Code page 932 as two-level tables, generated at build time from Python's
// cp932 codec (data/gen_cp932_table.py).
#include <cstdint>

namespace kirune::io::cp932 {

// The row of the pair table a lead byte picks; 0 for a byte that starts no
// pair.
extern const std::uint8_t kRow[256];
// The code point of a byte read alone; 0xFFFF for a lead byte or a byte with
// no character.
extern const std::uint16_t kSingle[256];
// The character of a lead byte's row and a trail byte in UTF-8: its bytes in
// the low three bytes of the word, first byte lowest, and their count (2 or
// 3) in the top byte; 0 for a pair with no character.
extern const std::uint32_t kPairUtf8[][256];

}  // namespace kirune::io::cp932
