#pragma once
// The in-order walk over a parse's normalized text that the HTML and notation
// writers share. The text between the bytes a writer acts on goes to it in
// runs; each sentinel goes to it with the registry entry it stands for.
#include <cstdint>
#include <span>
#include <string_view>

#include "kirune/core/fatal.h"
#include "kirune/core/sentinel.h"
#include "kirune/parse/document.h"
#include "kirune/scan/search.h"
#include "kirune/support/eytzinger.h"

namespace kirune::parse {

// Finds what the sentinels of a parse stand for. Sentinels come in text order
// and so do the registry's keys, so the entry is usually the one after the
// last found (one step of an in-order walk of the Eytzinger layout); any
// other is searched for.
class SentinelResolver {
 public:
  explicit SentinelResolver(const ParsedDocument& doc)
      : doc_(doc), next_slot_(support::eytzinger_first(doc.registry_keys.size())) {}

  // The entry registered at `offset` when its tag matches the sentinel there
  // (named by its last byte); else nullptr, and the sentinel stands for
  // nothing.
  const RegistryEntry* resolve(std::uint32_t offset, std::uint8_t last_byte) {
    const RegistryEntry* entry = lookup(offset);
    return entry != nullptr && sentinel_byte_for(entry->tag) == last_byte ? entry : nullptr;
  }

 private:
  const RegistryEntry* lookup(std::uint32_t offset) {
    const std::size_t n = doc_.registry_keys.size();
    if (next_slot_ < n && doc_.registry_keys[next_slot_] == offset) {
      const std::size_t slot = next_slot_;
      next_slot_ = support::eytzinger_next(n, slot);
      return &doc_.registry_values[slot];
    }
    return doc_.lookup(offset);
  }

  const ParsedDocument& doc_;
  std::size_t next_slot_;  // Eytzinger slot of the next registry key in order
};

// Finds what the sentinels of a streamed piece stand for: its sentinels'
// offsets and source nodes, both in text order, read as the walk goes.
class PieceResolver {
 public:
  PieceResolver(std::span<const std::uint32_t> keys, std::span<const SourceNode> nodes)
      : keys_(keys), nodes_(nodes) {}

  // As SentinelResolver::resolve; offsets come in ascending order.
  const RegistryEntry* resolve(std::uint32_t offset, std::uint8_t last_byte) {
    while (next_ < keys_.size() && keys_[next_] < offset) ++next_;
    if (next_ == keys_.size() || keys_[next_] != offset) return nullptr;
    const RegistryEntry* entry = &nodes_[next_].entry;
    return sentinel_byte_for(entry->tag) == last_byte ? entry : nullptr;
  }

 private:
  std::span<const std::uint32_t> keys_;
  std::span<const SourceNode> nodes_;
  std::size_t next_ = 0;
};

// Walks `doc.normalized` from the start (or a streamed piece of it, whose
// offsets start at `base`). `next_stop(text, from)` gives the
// next offset at or after `from` that the writer acts on, or scan::npos; it
// must stop at every 0xEE byte, the lead byte of the sentinels. Calls, in
// text order:
//   visitor.text(run)            a non-empty stretch between stops;
//   visitor.sentinel(entry)      a sentinel; entry is nullptr when it stands
//                                for nothing;
//   visitor.stop(byte, offset)   any other stop (a 0xEE byte that starts no
//                                sentinel is text).
// step() goes as far as the next stop, so a reader can pull the text piece
// by piece; walk_normalized_text below pushes all of it.
template <class NextStop, class Resolver = SentinelResolver>
class NormalizedWalk {
 public:
  NormalizedWalk(const ParsedDocument& doc, NextStop next_stop)
      : text_(doc.normalized), registry_(doc), next_stop_(next_stop), at_(next_stop_(text_, 0)) {}
  NormalizedWalk(std::string_view text, std::uint64_t base, Resolver registry, NextStop next_stop)
      : text_(text), base_(base), registry_(registry), next_stop_(next_stop), at_(next_stop_(text_, 0)) {}

  // Hands on what comes up to and including the next stop. False once the
  // text is done: that call may still hand on the last run.
  template <class Visitor>
  bool step(Visitor& visitor) {
    while (at_ != scan::npos) {
      const std::size_t i = at_;
      const char c = text_[i];
      if (static_cast<unsigned char>(c) == 0xEE) {
        if (!core::is_sentinel_at(text_, i)) {
          at_ = next_stop_(text_, i + 1);
          continue;
        }
        if (pending_ < i) visitor.text(text_.substr(pending_, i - pending_));
        if (base_ + i > 0xFFFFFFFFu) core::fatal("a normalized text longer than 4 GiB reached a writer");
        visitor.sentinel(
            registry_.resolve(static_cast<std::uint32_t>(base_ + i), core::sentinel_last_byte(text_, i)));
        pending_ = i + core::kSentinelLength;
        at_ = next_stop_(text_, pending_);
        return true;
      }
      if (pending_ < i) visitor.text(text_.substr(pending_, i - pending_));
      visitor.stop(c, i);
      pending_ = i + 1;
      at_ = next_stop_(text_, pending_);
      return true;
    }
    if (pending_ < text_.size()) visitor.text(text_.substr(pending_));
    pending_ = text_.size();
    return false;
  }

 private:
  std::string_view text_;
  std::uint64_t base_ = 0;
  Resolver registry_;
  NextStop next_stop_;
  std::size_t at_;           // the next stop, or npos
  std::size_t pending_ = 0;  // start of the text not yet handed on
};

template <class NextStop, class Visitor>
void walk_normalized_text(const ParsedDocument& doc, NextStop next_stop, Visitor& visitor) {
  NormalizedWalk<NextStop> walk(doc, next_stop);
  while (walk.step(visitor)) {
  }
}

}  // namespace kirune::parse
