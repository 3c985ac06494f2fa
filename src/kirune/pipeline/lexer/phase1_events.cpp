// Phase 1 events. Sanitized text in; events out. Reads the text only through
// the trigger scan and the line-feed search, and never decodes characters.
#include "kirune/pipeline/lexer/phase1_events.h"

#include "kirune/scan/search.h"
#include "kirune/scan/triggers.h"
#include "kirune/spec/fatal.h"

namespace kirune::pipeline::lexer {

using spec::TriggerKind;

// Needs three readable bytes at `pos`, the length of a single trigger. The position is widened
// before the addition so that one near the u32 limit does not wrap past the bounds check.
spec::TriggerKind classify_trigger(std::string_view text, std::uint32_t pos) {
  if (static_cast<std::size_t>(pos) + 3 > text.size()) {
    spec::fatal("scanner only emits classified positions");
  }
  const int kind = scan::trigger_kind_at(reinterpret_cast<const unsigned char*>(text.data()) + pos);
  if (kind < 0) spec::fatal("scanner only emits classified positions");
  return static_cast<TriggerKind>(kind);
}

EventList build_events(std::string_view text, std::pmr::memory_resource* arena) {
  // Fits because run_front_end enforces the length cap before it calls this.
  const auto n = static_cast<std::uint32_t>(text.size());

  scan::Positions triggers(arena);
  scan::find_triggers(text, triggers);

  scan::Positions feeds(arena);
  feeds.reserve(n / 64);
  for (std::size_t p = scan::find_byte(text, 0, '\n'); p != scan::npos;
       p = scan::find_byte(text, p + 1, '\n')) {
    feeds.push_back(static_cast<std::uint32_t>(p));
  }

  // At most one text event before each trigger and line feed, and one after
  // the last: the list is sized once and written through a pointer.
  EventList events(2 * (feeds.size() + triggers.size()) + 1, arena);
  // Stays valid only while `events` is not resized, so the trim waits until the last write.
  Event* next = events.data();
  auto emit = [&next](RawTag tag, std::uint8_t kind, std::uint32_t s, std::uint32_t e) {
    *next++ = Event{static_cast<std::uint8_t>(tag), kind, s, e};
  };

  std::uint32_t cursor = 0;
  std::size_t i = 0, j = 0;
  while (i < triggers.size() || j < feeds.size()) {
    // Merges two ascending position lists, so events come out in text order.
    if (i < triggers.size() && (j == feeds.size() || triggers[i] < feeds[j])) {
      const std::uint32_t t = triggers[i];
      TriggerKind kind = classify_trigger(text, t);
      std::uint32_t len = 3;
      ++i;
      // Pairs greedily from the left: three 《 at 0, 3 and 6 give a double open over 0–6, then a
      // single one over 6–9.
      if ((kind == TriggerKind::RubyOpen || kind == TriggerKind::RubyClose) &&
          i < triggers.size() && triggers[i] == t + 3 && classify_trigger(text, triggers[i]) == kind) {
        kind = kind == TriggerKind::RubyOpen ? TriggerKind::DoubleRubyOpen
                                             : TriggerKind::DoubleRubyClose;
        len = 6;
        ++i;
      }
      // Adjacent triggers leave no gap, so no empty text event is written.
      if (t > cursor) emit(RawTag::Text, 0, cursor, t);
      emit(RawTag::Trigger, static_cast<std::uint8_t>(kind), t, t + len);
      cursor = t + len;
      while (j < feeds.size() && feeds[j] < cursor) ++j;
    } else {
      const std::uint32_t c = feeds[j++];
      if (c > cursor) emit(RawTag::Text, 0, cursor, c);
      emit(RawTag::Newline, 0, c, c + 1);
      cursor = c + 1;
    }
  }
  // Text after the last event; an empty source yields no events at all.
  if (cursor < n) emit(RawTag::Text, 0, cursor, n);
  // Drops the unused slots: 《 followed directly by a line feed reserves five and fills two.
  events.resize(static_cast<std::size_t>(next - events.data()));
  return events;
}

}  // namespace kirune::pipeline::lexer
