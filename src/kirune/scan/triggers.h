#pragma once
// The eleven trigger trigrams and their exact byte classifier. Shared by the
// scan kernels (to confirm a candidate) and by Phase 1 (to name it).
#include <cstdint>

namespace kirune::scan {

// Kind values follow spec::TriggerKind; -1 means "not a trigger".
// Reads exactly three bytes at p.
constexpr int trigger_kind_at(const unsigned char* p) {
  const unsigned b0 = p[0], b1 = p[1], b2 = p[2];
  if (b0 == 0xEF) {
    if (b1 == 0xBC) {
      if (b2 == 0x83) return 7;   // ＃ Hash
      if (b2 == 0xBB) return 5;   // ［ BracketOpen
      if (b2 == 0xBD) return 6;   // ］ BracketClose
      return -1;
    }
    if (b1 == 0xBD && b2 == 0x9C) return 0;  // ｜ Bar
    return -1;
  }
  if (b0 == 0xE3) {
    if (b1 != 0x80) return -1;
    switch (b2) {
      case 0x8A: return 1;   // 《 RubyOpen
      case 0x8B: return 2;   // 》 RubyClose
      case 0x8C: return 11;  // 「 QuoteOpen
      case 0x8D: return 12;  // 」 QuoteClose
      case 0x94: return 9;   // 〔 TortoiseOpen
      case 0x95: return 10;  // 〕 TortoiseClose
      default: return -1;
    }
  }
  if (b0 == 0xE2 && b1 == 0x80 && b2 == 0xBB) return 8;  // ※ RefMark
  return -1;
}

}  // namespace kirune::scan
