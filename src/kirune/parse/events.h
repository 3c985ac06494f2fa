#pragma once
// Phase 1: the sanitized text becomes a flat list of events — text runs,
// trigger marks (with doubled 《《 and 》》 merged) and line feeds.
// In: sanitized text in the document arena. Out: events in the arena.
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "kirune/core/kinds.h"
#include "kirune/core/span.h"

namespace kirune::parse {

// Tags of Phase 1's events.
enum class RawTag : std::uint8_t { Text = 0, Trigger = 1, Newline = 2 };

// Tags after the pairing pass.
enum class EventTag : std::uint8_t {
  Text = 0,
  Trigger = 1,    // Bar, Hash or RefMark
  PairOpen = 2,
  PairClose = 3,
  Unclosed = 4,
  Unmatched = 5,
  Newline = 6,
};

// One event: a tag, a kind (TriggerKind for triggers, PairKind after
// pairing), and the byte range [start, end). A Newline covers its LF.
struct Event {
  std::uint8_t tag = 0;
  std::uint8_t kind = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  core::Span span() const { return {start, end}; }
  friend bool operator==(const Event&, const Event&) = default;
};

using EventList = std::pmr::vector<Event>;

// Names the trigger at `pos` (which the scanner reported). A position that
// holds no trigger is an internal error.
core::TriggerKind classify_trigger(std::string_view text, std::uint32_t pos);

EventList build_events(std::string_view text, std::pmr::memory_resource* arena);

}  // namespace kirune::parse
