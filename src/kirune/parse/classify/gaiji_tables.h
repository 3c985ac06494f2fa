#pragma once
// The three gaiji tables, generated at build time from data/*.tsv into
// perfect-hash form: one hash per lookup, at most one key comparison, no
// construction at run time.
#include <cstdint>
#include <optional>
#include <string_view>

#include "kirune/support/mix64.h"

namespace kirune::parse::classify::gaiji_tables {

struct GaijiSlot {
  std::uint32_t key_offset;
  std::uint32_t key_length;
  std::uint32_t first;   // code point
  std::uint32_t second;  // second code point (combining table), else 0
};

struct GaijiTable {
  std::uint64_t seed;
  std::uint32_t buckets;
  std::uint32_t size;
  const std::uint32_t* disp;
  const GaijiSlot* slots;
  const char* keys;
};

const GaijiTable& combining();
const GaijiTable& men_ku_ten();
const GaijiTable& descriptions();
// The description table's slots (descriptions().size of them) in the byte
// order of their keys, for look-ups by prefix.
const std::uint32_t* descriptions_in_key_order();
// False when built without the composed (GPL-derived) description rows.
bool has_composed_descriptions();

constexpr std::uint64_t key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xCBF29CE484222325ull ^ seed;
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  return support::mix64(h);
}

inline const GaijiSlot* lookup(const GaijiTable& t, std::string_view key) {
  if (t.size == 0) return nullptr;
  const std::uint64_t h = key_hash(key, t.seed);
  const std::uint32_t bucket = static_cast<std::uint32_t>((h >> 32) % t.buckets);
  const std::uint64_t base = (h & 0xFFFFFFFFu) % t.size;
  const GaijiSlot& slot = t.slots[(base + t.disp[bucket]) % t.size];
  if (std::string_view(t.keys + slot.key_offset, slot.key_length) != key) return nullptr;
  return &slot;
}

}  // namespace kirune::parse::classify::gaiji_tables
