#pragma once
// The eleven trigger trigrams and their exact byte classifier. Shared by the
// scan kernels (to confirm a candidate) and by the event builder (to name it).
#include <cstdint>
#include <optional>

#include "kirune/core/kinds.h"

namespace kirune::scan {

namespace detail {

using core::TriggerKind;

// The trigger each third byte can end, with its whole three-byte key; ※ is
// the one trigger that shares its third byte (BB, with ［) and is checked
// apart. A third byte that ends no trigger keeps a key no three bytes spell.
inline constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;

struct ThirdByteEntry {
  std::uint32_t key = kNoKey;
  TriggerKind kind = TriggerKind::Bar;
};

constexpr std::uint32_t key_of(unsigned b0, unsigned b1, unsigned b2) { return b0 << 16 | b1 << 8 | b2; }

struct ThirdByteTable {
  ThirdByteEntry entries[256];
};

constexpr ThirdByteTable kByThirdByte = [] {
  ThirdByteTable t{};
  const auto set = [&t](unsigned b0, unsigned b1, unsigned b2, TriggerKind kind) {
    t.entries[b2] = {key_of(b0, b1, b2), kind};
  };
  set(0xEF, 0xBC, 0x83, TriggerKind::Hash);           // ＃
  set(0xEF, 0xBC, 0xBB, TriggerKind::BracketOpen);    // ［
  set(0xEF, 0xBC, 0xBD, TriggerKind::BracketClose);   // ］
  set(0xEF, 0xBD, 0x9C, TriggerKind::Bar);            // ｜
  set(0xE3, 0x80, 0x8A, TriggerKind::RubyOpen);       // 《
  set(0xE3, 0x80, 0x8B, TriggerKind::RubyClose);      // 》
  set(0xE3, 0x80, 0x8C, TriggerKind::QuoteOpen);      // 「
  set(0xE3, 0x80, 0x8D, TriggerKind::QuoteClose);     // 」
  set(0xE3, 0x80, 0x94, TriggerKind::TortoiseOpen);   // 〔
  set(0xE3, 0x80, 0x95, TriggerKind::TortoiseClose);  // 〕
  return t;
}();

inline constexpr std::uint32_t kRefMarkKey = key_of(0xE2, 0x80, 0xBB);  // ※

}  // namespace detail

// The trigger whose three bytes start at p into `kind`, or false. Reads
// exactly three bytes at p. (A hot loop keeps its state in registers with
// this form better than with the optional below.)
constexpr bool trigger_kind_at(const unsigned char* p, core::TriggerKind& kind) {
  const std::uint32_t key = detail::key_of(p[0], p[1], p[2]);
  const detail::ThirdByteEntry& e = detail::kByThirdByte.entries[p[2]];
  if (key == e.key) {
    kind = e.kind;
    return true;
  }
  kind = core::TriggerKind::RefMark;
  return key == detail::kRefMarkKey;
}

// The trigger whose three bytes start at p, or nothing.
constexpr std::optional<core::TriggerKind> trigger_kind_at(const unsigned char* p) {
  core::TriggerKind kind{};
  if (trigger_kind_at(p, kind)) return kind;
  return std::nullopt;
}

}  // namespace kirune::scan
