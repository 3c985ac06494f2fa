// Events. Sanitized text in; events out. Reads the text only through
// the trigger scan and the line-feed search, and never decodes characters.
#include "kirune/parse/events.h"

#include <array>
#include <cstring>
#include <optional>

#include "kirune/scan/search.h"
#include "kirune/scan/triggers.h"
#include "kirune/core/fatal.h"

namespace kirune::parse {

using core::TriggerKind;

namespace {

// For each trigger kind, what it adds to the bracket tally: 1 for an open,
// 1 << 32 for a close (the low half counts opens, the high half closes).
constexpr std::array<std::uint64_t, 16> kBracketTally = [] {
  std::array<std::uint64_t, 16> r{};
  for (const TriggerKind k : {TriggerKind::RubyOpen, TriggerKind::DoubleRubyOpen, TriggerKind::BracketOpen,
                              TriggerKind::TortoiseOpen, TriggerKind::QuoteOpen}) {
    r[static_cast<std::size_t>(k)] = 1;
  }
  for (const TriggerKind k : {TriggerKind::RubyClose, TriggerKind::DoubleRubyClose, TriggerKind::BracketClose,
                              TriggerKind::TortoiseClose, TriggerKind::QuoteClose}) {
    r[static_cast<std::size_t>(k)] = std::uint64_t{1} << 32;
  }
  return r;
}();

[[noreturn]] void unclassified() { core::fatal("scanner only emits classified positions"); }

// The body of classify_trigger, inlined into the event loop (once per mark).
inline TriggerKind kind_at(const unsigned char* bytes, std::size_t size, std::uint32_t pos) {
  if (static_cast<std::size_t>(pos) + 3 > size) unclassified();
  TriggerKind kind{};
  if (!scan::trigger_kind_at(bytes + pos, kind)) unclassified();
  return kind;
}

// Whether the mark at t (directly after the event `last`) is the three-byte
// mark `last` was made from, one that cannot double (a 《 or 》 takes the
// general step, which merges a pair of them).
inline bool same_as_last_mark(const unsigned char* bytes, std::size_t n, const Event& last, std::uint32_t t) {
  return last.tag == EventTag::Trigger && last.end - last.start == 3 && last.trigger != TriggerKind::RubyOpen &&
         last.trigger != TriggerKind::RubyClose && static_cast<std::size_t>(t) + 3 <= n && bytes[t] == bytes[t - 3] &&
         bytes[t + 1] == bytes[t - 2] && bytes[t + 2] == bytes[t - 1];
}

}  // namespace

core::TriggerKind classify_trigger(std::string_view text, std::uint32_t pos) {
  return kind_at(reinterpret_cast<const unsigned char*>(text.data()), text.size(), pos);
}

EventList build_events(std::string_view text, std::pmr::memory_resource* arena, BracketCounts* counts) {
  const auto n = static_cast<std::uint32_t>(text.size());

  // Triggers and line feeds, ascending, from one scan.
  scan::Positions marks(arena);
  scan::find_marks(text, marks);

  // At most one text event before each mark, and one after the last: the
  // list is sized once, left unfilled, and written through a pointer.
  EventList events(2 * marks.size() + 1, arena);
  Event* next = events.data();

  std::uint32_t cursor = 0;
  // Marks are at most one per three bytes of a text under 4 GiB, so neither
  // half of the tally overflows.
  std::uint64_t tally = 0;
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::uint32_t* const positions = marks.data();
  const std::size_t count = marks.size();
  for (std::size_t i = 0; i < count;) {
    const std::uint32_t t = positions[i++];
    if (t > cursor) {
      *next++ = Event::text(cursor, t);
    } else if (t != 0 && same_as_last_mark(bytes, text.size(), next[-1], t)) {
      // The same mark again right after the last (a text of 「): the run in
      // one loop that compares each mark's three bytes with the last's.
      // Each event is the last one's first word and its own span; the
      // tally adds the run's length once.
      const Event last = next[-1];
      std::uint32_t head;
      std::memcpy(&head, &last, sizeof head);
      const auto put = [&next, head](std::uint32_t at) {
        std::memcpy(static_cast<void*>(next), &head, sizeof head);
        next->start = at;
        next->end = at + 3;
        ++next;
      };
      const std::size_t first = i - 1;
      put(t);
      std::uint32_t at = t + 3;
      // Four marks at a time while the next four positions follow on and
      // their twelve bytes spell the mark four times.
      unsigned char four[12];
      for (int k = 0; k < 4; ++k) std::memcpy(four + 3 * k, bytes + t - 3, 3);
      while (i + 4 <= count && static_cast<std::size_t>(at) + 12 <= text.size() &&
             ((positions[i] ^ at) | (positions[i + 1] ^ (at + 3)) | (positions[i + 2] ^ (at + 6)) |
              (positions[i + 3] ^ (at + 9))) == 0 &&
             std::memcmp(bytes + at, four, sizeof four) == 0) {
        put(at);
        put(at + 3);
        put(at + 6);
        put(at + 9);
        at += 12;
        i += 4;
      }
      while (i < count && positions[i] == at && static_cast<std::size_t>(at) + 3 <= text.size() &&
             std::memcmp(bytes + at, four, 3) == 0) {
        put(at);
        at += 3;
        ++i;
      }
      tally += kBracketTally[static_cast<std::size_t>(last.trigger) & 15] * (i - first);
      cursor = at;
      continue;
    }
    if (bytes[t] == '\n') {
      *next++ = Event::newline(t);
      cursor = t + 1;
      continue;
    }
    TriggerKind kind = kind_at(bytes, text.size(), t);
    std::uint32_t len = 3;
    if ((kind == TriggerKind::RubyOpen || kind == TriggerKind::RubyClose) && i < count &&
        positions[i] == t + 3 && bytes[t + 3] != '\n' && kind_at(bytes, text.size(), positions[i]) == kind) {
      kind = kind == TriggerKind::RubyOpen ? TriggerKind::DoubleRubyOpen : TriggerKind::DoubleRubyClose;
      len = 6;
      ++i;
    }
    *next++ = Event::mark(kind, t, t + len);
    tally += kBracketTally[static_cast<std::size_t>(kind) & 15];
    cursor = t + len;
  }
  if (counts != nullptr) {
    *counts = {static_cast<std::size_t>(tally & 0xFFFFFFFFu), static_cast<std::size_t>(tally >> 32)};
  }
  if (cursor < n) *next++ = Event::text(cursor, n);
  events.resize(static_cast<std::size_t>(next - events.data()));
  return events;
}

}  // namespace kirune::parse
