#pragma once
// The eleven trigger trigrams and their exact byte classifier. Shared by the
// scan kernels (to confirm a candidate) and by Phase 1 (to name it).
#include <cstdint>

namespace kirune::scan {

namespace detail {

// The trigger each third byte can end, with its whole three-byte key; ※ is
// the one trigger that shares its third byte (BB, with ［) and is checked
// apart.
struct ThirdByteEntry {
  std::uint32_t key = 0;
  int kind = -1;
};

constexpr std::uint32_t key_of(unsigned b0, unsigned b1, unsigned b2) { return b0 << 16 | b1 << 8 | b2; }

struct ThirdByteTable {
  ThirdByteEntry entries[256];
};

constexpr ThirdByteTable kByThirdByte = [] {
  ThirdByteTable t{};
  const auto set = [&t](unsigned b0, unsigned b1, unsigned b2, int kind) { t.entries[b2] = {key_of(b0, b1, b2), kind}; };
  set(0xEF, 0xBC, 0x83, 7);   // ＃ Hash
  set(0xEF, 0xBC, 0xBB, 5);   // ［ BracketOpen
  set(0xEF, 0xBC, 0xBD, 6);   // ］ BracketClose
  set(0xEF, 0xBD, 0x9C, 0);   // ｜ Bar
  set(0xE3, 0x80, 0x8A, 1);   // 《 RubyOpen
  set(0xE3, 0x80, 0x8B, 2);   // 》 RubyClose
  set(0xE3, 0x80, 0x8C, 11);  // 「 QuoteOpen
  set(0xE3, 0x80, 0x8D, 12);  // 」 QuoteClose
  set(0xE3, 0x80, 0x94, 9);   // 〔 TortoiseOpen
  set(0xE3, 0x80, 0x95, 10);  // 〕 TortoiseClose
  return t;
}();

inline constexpr std::uint32_t kRefMarkKey = key_of(0xE2, 0x80, 0xBB);  // ※ RefMark
inline constexpr int kRefMarkKind = 8;

}  // namespace detail

// Kind values follow core::TriggerKind; -1 means "not a trigger".
// Reads exactly three bytes at p.
constexpr int trigger_kind_at(const unsigned char* p) {
  const std::uint32_t key = detail::key_of(p[0], p[1], p[2]);
  const detail::ThirdByteEntry& e = detail::kByThirdByte.entries[p[2]];
  if (e.kind >= 0 && key == e.key) return e.kind;
  return key == detail::kRefMarkKey ? detail::kRefMarkKind : -1;
}

}  // namespace kirune::scan
