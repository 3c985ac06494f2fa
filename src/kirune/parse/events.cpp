// Phase 1 events. Sanitized text in; events out. Reads the text only through
// the trigger scan and the line-feed search, and never decodes characters.
#include "kirune/parse/events.h"

#include "kirune/scan/search.h"
#include "kirune/scan/triggers.h"
#include "kirune/core/fatal.h"

namespace kirune::parse {

using core::TriggerKind;

namespace {

[[noreturn]] void unclassified() { core::fatal("scanner only emits classified positions"); }

// The body of classify_trigger, inlined into the event loop (once per mark).
inline TriggerKind kind_at(std::string_view text, std::uint32_t pos) {
  if (static_cast<std::size_t>(pos) + 3 > text.size()) unclassified();
  const int kind = scan::trigger_kind_at(reinterpret_cast<const unsigned char*>(text.data()) + pos);
  if (kind < 0) unclassified();
  return static_cast<TriggerKind>(kind);
}

}  // namespace

core::TriggerKind classify_trigger(std::string_view text, std::uint32_t pos) { return kind_at(text, pos); }

EventList build_events(std::string_view text, std::pmr::memory_resource* arena) {
  const auto n = static_cast<std::uint32_t>(text.size());

  // Triggers and line feeds, ascending, from one scan.
  scan::Positions marks(arena);
  scan::find_marks(text, marks);

  // At most one text event before each mark, and one after the last: the
  // list is sized once and written through a pointer.
  EventList events(2 * marks.size() + 1, arena);
  Event* next = events.data();
  auto emit = [&next](RawTag tag, std::uint8_t kind, std::uint32_t s, std::uint32_t e) {
    *next++ = Event{static_cast<std::uint8_t>(tag), kind, s, e};
  };

  std::uint32_t cursor = 0;
  const std::size_t count = marks.size();
  for (std::size_t i = 0; i < count;) {
    const std::uint32_t t = marks[i++];
    if (t > cursor) emit(RawTag::Text, 0, cursor, t);
    if (text[t] == '\n') {
      emit(RawTag::Newline, 0, t, t + 1);
      cursor = t + 1;
      continue;
    }
    TriggerKind kind = kind_at(text, t);
    std::uint32_t len = 3;
    if ((kind == TriggerKind::RubyOpen || kind == TriggerKind::RubyClose) && i < count &&
        marks[i] == t + 3 && text[marks[i]] != '\n' && kind_at(text, marks[i]) == kind) {
      kind = kind == TriggerKind::RubyOpen ? TriggerKind::DoubleRubyOpen : TriggerKind::DoubleRubyClose;
      len = 6;
      ++i;
    }
    emit(RawTag::Trigger, static_cast<std::uint8_t>(kind), t, t + len);
    cursor = t + len;
  }
  if (cursor < n) emit(RawTag::Text, 0, cursor, n);
  events.resize(static_cast<std::size_t>(next - events.data()));
  return events;
}

}  // namespace kirune::parse
