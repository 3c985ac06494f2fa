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

namespace kirune::parse {
namespace {

using core::PairKind;
using core::TriggerKind;

// Role of a trigger: a bracket kind and whether it opens, or none.
struct Role {
  bool bracket = false;
  bool opens = false;
  PairKind kind = PairKind::Bracket;
};

// One row for every value a TriggerKind byte can hold, so that no value can
// index past the table.
constexpr std::array<Role, 256> kRoles = [] {
  std::array<Role, 256> r{};
  const auto set = [&r](TriggerKind k, PairKind kind, bool opens) {
    r[static_cast<std::uint8_t>(k)] = Role{true, opens, kind};
  };
  set(TriggerKind::BracketOpen, PairKind::Bracket, true);
  set(TriggerKind::BracketClose, PairKind::Bracket, false);
  set(TriggerKind::RubyOpen, PairKind::Ruby, true);
  set(TriggerKind::RubyClose, PairKind::Ruby, false);
  set(TriggerKind::DoubleRubyOpen, PairKind::DoubleRuby, true);
  set(TriggerKind::DoubleRubyClose, PairKind::DoubleRuby, false);
  set(TriggerKind::TortoiseOpen, PairKind::Tortoise, true);
  set(TriggerKind::TortoiseClose, PairKind::Tortoise, false);
  set(TriggerKind::QuoteOpen, PairKind::Quote, true);
  set(TriggerKind::QuoteClose, PairKind::Quote, false);
  return r;
}();

constexpr const Role& role_of(TriggerKind k) { return kRoles[static_cast<std::uint8_t>(k)]; }

// Turns a bracket trigger into its paired event: only the tag and the kind
// change, so the span is left as it stands.
void pair_in_place(Event& ev, EventTag tag, PairKind kind) {
  ev.tag = tag;
  ev.pair = kind;
}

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
      const Role& role = role_of(ev.trigger);
      const bool bracket = ev.tag == EventTag::Trigger && role.bracket;
      opens += bracket && role.opens;
      closes += bracket && !role.opens;
    }
  }
  Paired out{std::move(raw), PairLinks(arena), UnclosedOpens(arena)};
  out.links.reserve(std::min(opens, closes));
  const std::size_t count = out.events.size();
  Event* const events = out.events.data();

  // The stack holds the indices of the open events, whose kind and span the
  // rewritten events keep; it becomes the unclosed list. Nesting deeper than
  // its first room (10 MB of 「) takes room for every open at once, so that a
  // deep stack is written once instead of copied at each doubling.
  constexpr std::size_t kShallow = 16;
  UnclosedOpens& stack = out.unclosed;
  stack.reserve(std::min(opens, kShallow));

  for (std::size_t i = 0; i < count; ++i) {
    // Text, line feeds and the marks that are no brackets stay as they are.
    const Event ev = events[i];
    const Role& role = role_of(ev.trigger);
    if (ev.tag != EventTag::Trigger || !role.bracket) continue;
    if (role.opens) {
      // At least doubling, so that a short count cannot make growth slow.
      if (stack.size() == stack.capacity()) stack.reserve(std::max(opens, 2 * stack.size()));
      stack.push_back(static_cast<std::uint32_t>(i));
      pair_in_place(events[i], EventTag::PairOpen, role.kind);
    } else if (!stack.empty() && events[stack.back()].pair == role.kind) {
      const Event& top = events[stack.back()];
      stack.pop_back();
      out.links.push_back(PairLink{role.kind, top.span(), ev.span()});
      pair_in_place(events[i], EventTag::PairClose, role.kind);
    } else {
      diagnostics.push_back(core::Diagnostic::unmatched_close(role.kind, ev.span()));
      pair_in_place(events[i], EventTag::Unmatched, role.kind);
    }
  }

  diagnostics.reserve(diagnostics.size() + stack.size());
  for (std::size_t k = stack.size(); k-- > 0;) {
    // Field by field: a whole-event copy goes through the stack frame and
    // stalls on store forwarding.
    const Event& open = events[stack[k]];
    const PairKind kind = open.pair;
    const std::uint32_t s = open.start, e = open.end;
    // Made in place: a pushed temporary goes through the stack frame too.
    diagnostics.emplace_back() = core::Diagnostic::unclosed_bracket(kind, {s, e});
  }
  return out;
}

}  // namespace kirune::parse
