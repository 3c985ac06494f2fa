// Bracket pairing. Events in; paired events, pair links (in closing
// order), the unclosed opens (in text order) and diagnostics (unmatched
// closes in text order, then unclosed opens innermost first) out. Never reads
// the text.
//
// A close looks only at the top of the stack, so the pass is one step per
// event whatever the input (10 MB of 「 is a deep stack, not a slow one). What
// is left on the stack at the end is the list of unclosed opens, handed on as
// it stands: an open costs its stack entry and its diagnostic, nothing more.
#include "kirune/parse/pairing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstddef>
#include <iterator>

namespace kirune::parse {
namespace {

using core::PairKind;
using core::TriggerKind;

// Role of a trigger, packed in a byte so that the pass keeps it in a
// register: zero for no bracket, else kBracket, kOpens for an open, and the
// bracket kind in the low bits.
constexpr std::uint8_t kBracket = 0x80;
constexpr std::uint8_t kOpens = 0x40;
constexpr std::uint8_t kKindBits = 0x07;

// One row for every value a TriggerKind byte can hold, so that no value can
// index past the table.
constexpr std::array<std::uint8_t, 256> kRoles = [] {
  std::array<std::uint8_t, 256> r{};
  const auto set = [&r](TriggerKind k, PairKind kind, bool opens) {
    r[static_cast<std::uint8_t>(k)] =
        static_cast<std::uint8_t>(kBracket | (opens ? kOpens : 0) | static_cast<std::uint8_t>(kind));
  };
  set(TriggerKind::BracketOpen, PairKind::bracket, true);
  set(TriggerKind::BracketClose, PairKind::bracket, false);
  set(TriggerKind::RubyOpen, PairKind::ruby, true);
  set(TriggerKind::RubyClose, PairKind::ruby, false);
  set(TriggerKind::DoubleRubyOpen, PairKind::double_ruby, true);
  set(TriggerKind::DoubleRubyClose, PairKind::double_ruby, false);
  set(TriggerKind::TortoiseOpen, PairKind::tortoise, true);
  set(TriggerKind::TortoiseClose, PairKind::tortoise, false);
  set(TriggerKind::QuoteOpen, PairKind::quote, true);
  set(TriggerKind::QuoteClose, PairKind::quote, false);
  return r;
}();

constexpr std::uint8_t role_of(TriggerKind k) { return kRoles[static_cast<std::uint8_t>(k)]; }
constexpr PairKind kind_of(std::uint8_t role) { return static_cast<PairKind>(role & kKindBits); }

// Turns a bracket trigger into its paired event: only the tag and the kind
// change, so the span is left as it stands.
void pair_in_place(Event& ev, EventTag tag, PairKind kind) {
  ev.tag = tag;
  ev.pair = kind;
}

// The first word of an event (its tag, trigger, pair kind and spare byte),
// read and written whole.
std::uint32_t head_of(const Event& ev) {
  std::uint32_t word;
  std::memcpy(&word, &ev, sizeof word);
  return word;
}
void set_head(Event& ev, std::uint32_t word) { std::memcpy(&ev, &word, sizeof word); }
static_assert(offsetof(Event, tag) == 0 && offsetof(Event, spare) == 3 && offsetof(Event, start) == 4);

// The rare steps of the pass, kept out of its loop so that the loop's state
// stays in registers across them. They reach the lists through one context
// on the caller's frame.
struct Lists {
  Paired& out;
  std::vector<core::Diagnostic>& diagnostics;
  std::size_t opens;  // the text's opens, as counted
};

// Room for every open of the text (at least double the room, so that a short
// count cannot make growth slow). Returns the stack's new first entry.
[[gnu::noinline]] std::uint32_t* grow_stack(const Lists& lists) {
  UnclosedOpens& stack = lists.out.unclosed;
  stack.resize(std::max({lists.opens, 2 * stack.size(), std::size_t{1}}));
  return stack.data();
}

// A close `ev` that no open on top of the stack matches.
[[gnu::noinline]] void unmatched_close(const Lists& lists, Event& ev, PairKind kind) {
  lists.diagnostics.push_back(core::Diagnostic::unmatched_close(kind, ev.span()));
  pair_in_place(ev, EventTag::Unmatched, kind);
}

// Walks the stack from its top down and reads each entry as the unclosed
// bracket diagnostic of its open: the iterators of one insertion into the
// diagnostics, which sizes the list once from their distance. Random access
// so that the distance is one subtraction; it has the operations the
// insertion uses.
class UnclosedDiagnostics {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = core::Diagnostic;
  using difference_type = std::ptrdiff_t;
  using pointer = const core::Diagnostic*;
  using reference = core::Diagnostic;

  UnclosedDiagnostics(const Event* events, const std::uint32_t* past) : events_(events), past_(past) {}

  core::Diagnostic operator*() const {
    const Event& open = events_[past_[-1]];
    return core::Diagnostic::unclosed_bracket(open.pair, open.span());
  }
  core::Diagnostic operator[](difference_type n) const { return *(*this + n); }
  UnclosedDiagnostics& operator++() { --past_; return *this; }
  UnclosedDiagnostics operator++(int) { UnclosedDiagnostics old = *this; --past_; return old; }
  UnclosedDiagnostics& operator--() { ++past_; return *this; }
  UnclosedDiagnostics operator--(int) { UnclosedDiagnostics old = *this; ++past_; return old; }
  UnclosedDiagnostics& operator+=(difference_type n) { past_ -= n; return *this; }
  UnclosedDiagnostics& operator-=(difference_type n) { past_ += n; return *this; }
  friend UnclosedDiagnostics operator+(UnclosedDiagnostics it, difference_type n) { return it += n; }
  friend difference_type operator-(const UnclosedDiagnostics& a, const UnclosedDiagnostics& b) {
    return b.past_ - a.past_;
  }
  friend bool operator==(const UnclosedDiagnostics& a, const UnclosedDiagnostics& b) { return a.past_ == b.past_; }

 private:
  const Event* events_;
  const std::uint32_t* past_;  // one past the entry read
};

}  // namespace

Paired pair_brackets(EventList&& raw, std::pmr::memory_resource* arena,
                     std::vector<core::Diagnostic>& diagnostics, const BracketCounts* counts) {
  // Every raw event becomes its paired event in the same place, so the raw
  // list is rewritten in place. A link needs an open and a close, so the
  // smaller count of the two bounds the links, which are written straight
  // into their list.
  // The counts only size the lists, which still grow if they were short.
  std::size_t opens = 0, closes = 0;
  if (counts != nullptr) {
    opens = counts->opens;
    closes = counts->closes;
  } else {
    for (const Event& ev : raw) {
      const std::uint8_t role = ev.tag == EventTag::Trigger ? role_of(ev.trigger) : 0;
      opens += (role & kOpens) != 0;
      closes += (role & (kBracket | kOpens)) == kBracket;
    }
  }
  Paired out{std::move(raw), PairLinks(arena), UnclosedOpens(arena)};
  out.links.reserve(std::min(opens, closes));
  const std::size_t count = out.events.size();
  Event* const events = out.events.data();

  // The stack holds the indices of the open events, whose kind and span the
  // rewritten events keep; it becomes the unclosed list. It is written
  // through a pointer within room sized ahead (left unwritten) and trimmed to
  // its depth at the end. Nesting deeper than its first room (10 MB of 「)
  // takes room for every open at once, so that a deep stack is written once
  // instead of copied at each doubling.
  constexpr std::size_t kShallow = 16;
  UnclosedOpens& stack = out.unclosed;
  stack.resize(std::min(opens, kShallow));
  std::uint32_t* top = stack.data();
  std::uint32_t* limit = top + stack.size();

  const Lists lists{out, diagnostics, opens};
  std::uint32_t i = 0;
  Event* ev = events;
  Event* const end = events + count;
  while (ev != end) {
    // Text, line feeds and the marks that are no brackets stay as they are.
    if (ev->tag != EventTag::Trigger) {
      ++ev;
      ++i;
      continue;
    }
    const std::uint8_t role = role_of(ev->trigger);
    if ((role & kOpens) != 0) {
      // An open, and the same open after it (a text of 「), in one loop
      // that compares and rewrites each event's first word whole.
      const std::uint32_t raw = head_of(*ev);
      pair_in_place(*ev, EventTag::PairOpen, kind_of(role));
      const std::uint32_t paired = head_of(*ev);
      for (;;) {
        if (top == limit) {
          const std::size_t depth = stack.size();
          top = grow_stack(lists) + depth;
          limit = stack.data() + stack.size();
        }
        *top++ = i++;
        set_head(*ev++, paired);
        if (ev == end || head_of(*ev) != raw) break;
        // A run: four at a time while the room and the events allow.
        while (end - ev >= 4 && limit - top >= 4 &&
               ((head_of(ev[0]) ^ raw) | (head_of(ev[1]) ^ raw) | (head_of(ev[2]) ^ raw) | (head_of(ev[3]) ^ raw)) ==
                   0) {
          top[0] = i;
          top[1] = i + 1;
          top[2] = i + 2;
          top[3] = i + 3;
          set_head(ev[0], paired);
          set_head(ev[1], paired);
          set_head(ev[2], paired);
          set_head(ev[3], paired);
          top += 4;
          ev += 4;
          i += 4;
        }
        if (ev == end || head_of(*ev) != raw) break;
      }
      continue;
    }
    if (role != 0) {
      const PairKind kind = kind_of(role);
      if (top != stack.data() && events[top[-1]].pair == kind) {
        const Event& open = events[*--top];
        out.links.push_back(PairLink{kind, open.span(), ev->span()});
        pair_in_place(*ev, EventTag::PairClose, kind);
      } else {
        unmatched_close(lists, *ev, kind);
      }
    }
    ++ev;
    ++i;
  }
  const std::uint32_t* const slots = stack.data();
  const auto depth = static_cast<std::size_t>(top - slots);
  stack.resize(depth);

  // The unclosed opens' diagnostics, innermost first, made in place in one
  // insertion (one size check, no default entries written first).
  diagnostics.insert(diagnostics.end(), UnclosedDiagnostics(events, slots + depth),
                     UnclosedDiagnostics(events, slots));
  return out;
}

}  // namespace kirune::parse
