#pragma once
// The in-order walk over a parse's normalized text that the HTML and notation
// writers share. The text between the bytes a writer acts on goes to it in
// runs; each sentinel goes to it with the registry entry it stands for.
#include <cstdint>
#include <string_view>

#include "kirune/core/fatal.h"
#include "kirune/core/sentinel.h"
#include "kirune/parse/document.h"
#include "kirune/scan/search.h"
#include "kirune/support/eytzinger.h"

namespace kirune::render {

// Finds what the sentinels of a parse stand for. Sentinels come in text order
// and so do the registry's keys, so the entry is usually the one after the
// last found (one step of an in-order walk of the Eytzinger layout); any
// other is searched for.
class SentinelResolver {
 public:
  explicit SentinelResolver(const parse::ParsedDocument& doc)
      : doc_(doc), next_slot_(support::eytzinger_first(doc.registry_keys.size())) {}

  // The entry registered at `offset` when its tag matches the sentinel there
  // (named by its last byte); else nullptr, and the sentinel stands for
  // nothing.
  const parse::RegistryEntry* resolve(std::uint32_t offset, std::uint8_t last_byte) {
    const parse::RegistryEntry* entry = lookup(offset);
    return entry != nullptr && parse::sentinel_byte_for(entry->tag) == last_byte ? entry : nullptr;
  }

 private:
  const parse::RegistryEntry* lookup(std::uint32_t offset) {
    const std::size_t n = doc_.registry_keys.size();
    if (next_slot_ < n && doc_.registry_keys[next_slot_] == offset) {
      const std::size_t slot = next_slot_;
      next_slot_ = support::eytzinger_next(n, slot);
      return &doc_.registry_values[slot];
    }
    return doc_.lookup(offset);
  }

  const parse::ParsedDocument& doc_;
  std::size_t next_slot_;  // Eytzinger slot of the next registry key in order
};

// Walks `doc.normalized` from the start. `next_stop(text, from)` gives the
// next offset at or after `from` that the writer acts on, or scan::npos; it
// must stop at every 0xEE byte, the lead byte of the sentinels. Calls, in
// text order:
//   visitor.text(run)            a non-empty stretch between stops;
//   visitor.sentinel(entry)      a sentinel; entry is nullptr when it stands
//                                for nothing;
//   visitor.stop(byte, offset)   any other stop (a 0xEE byte that starts no
//                                sentinel is text).
template <class NextStop, class Visitor>
void walk_normalized_text(const parse::ParsedDocument& doc, NextStop next_stop, Visitor& visitor) {
  const std::string_view text = doc.normalized;
  SentinelResolver registry(doc);
  std::size_t pending = 0;  // start of the text not yet handed on
  for (std::size_t i = next_stop(text, 0); i != scan::npos; i = next_stop(text, i + 1)) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) == 0xEE) {
      if (!core::is_sentinel_at(text, i)) continue;
      if (pending < i) visitor.text(text.substr(pending, i - pending));
      if (i > 0xFFFFFFFFu) core::fatal("normalized fits u32 per Phase 0 cap");
      visitor.sentinel(registry.resolve(static_cast<std::uint32_t>(i), core::sentinel_last_byte(text, i)));
      pending = i + core::kSentinelLength;
      i = pending - 1;
      continue;
    }
    if (pending < i) visitor.text(text.substr(pending, i - pending));
    visitor.stop(c, i);
    pending = i + 1;
  }
  if (pending < text.size()) visitor.text(text.substr(pending));
}

}  // namespace kirune::render
