#pragma once
// Events: the sanitized text becomes a flat list of events — text runs,
// trigger marks (with doubled 《《 and 》》 merged) and line feeds.
// In: sanitized text in the document arena. Out: events in the arena.
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kirune/core/kinds.h"
#include "kirune/core/span.h"
#include "kirune/support/unfilled_allocator.h"

namespace kirune::parse {

// What an event is. The event builder writes Text, Trigger and Newline; the
// pairing pass turns the bracket triggers into the three pair tags and passes
// every other event on as it is. An open no close matched stays a PairOpen;
// pairing lists it apart (Paired::unclosed).
enum class EventTag : std::uint8_t {
  Text = 0,
  Trigger = 1,    // after pairing: Bar, Hash or RefMark
  PairOpen = 2,
  PairClose = 3,
  Unmatched = 5,
  Newline = 6,
};

// One event: its tag, the mark it was made from (every tag but Text and
// Newline), the bracket kind (the three pair tags) and the byte range
// [start, end). A Newline covers its LF.
struct Event {
  // No member initializers: event lists are sized once and then written
  // through a pointer, and their allocator leaves the entries unwritten until
  // then (a text of marks only fills half its list). `Event{}` is all zero.
  EventTag tag;
  core::TriggerKind trigger;
  core::PairKind pair;
  // Fills the word the three kinds share, so that whole-word stores write it.
  std::uint8_t spare;
  std::uint32_t start;
  std::uint32_t end;

  static constexpr Event text(std::uint32_t s, std::uint32_t e) { return {EventTag::Text, {}, {}, 0, s, e}; }
  static constexpr Event newline(std::uint32_t p) { return {EventTag::Newline, {}, {}, 0, p, p + 1}; }
  static constexpr Event mark(core::TriggerKind kind, std::uint32_t s, std::uint32_t e) {
    return {EventTag::Trigger, kind, {}, 0, s, e};
  }

  bool is(EventTag t) const { return tag == t; }
  bool is_trigger(core::TriggerKind kind) const { return tag == EventTag::Trigger && trigger == kind; }
  bool is_open(core::PairKind kind) const { return tag == EventTag::PairOpen && pair == kind; }

  core::Span span() const { return {start, end}; }
  friend bool operator==(const Event&, const Event&) = default;
};

static_assert(std::is_trivially_default_constructible_v<Event>);

using EventList = std::vector<Event, support::UnfilledAllocator<Event>>;

// Names the trigger at `pos` (which the scanner reported). A position that
// holds no trigger is an internal error.
core::TriggerKind classify_trigger(std::string_view text, std::uint32_t pos);

// How many bracket opens and closes a list holds; the pairing pass sizes its
// lists by them.
struct BracketCounts {
  std::size_t opens = 0;
  std::size_t closes = 0;
};

// The events of `text`. Counts its bracket marks into `counts` when given, so
// that pairing need not read the list an extra time.
EventList build_events(std::string_view text, std::pmr::memory_resource* arena, BracketCounts* counts = nullptr);

}  // namespace kirune::parse
