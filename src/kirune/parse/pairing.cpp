// Bracket pairing. Events in; paired events, pair links (in closing
// order) and diagnostics (unmatched closes in text order, then unclosed opens
// innermost first) out. Never reads the text.
//
// A close looks only at the top of the stack, so the pass is one step per
// event whatever the input (10 MB of 「 is a deep stack, not a slow one).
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

Event paired(EventTag tag, TriggerKind trigger, PairKind kind, std::uint32_t s, std::uint32_t e) {
  return Event{tag, trigger, kind, 0, s, e};
}

}  // namespace

Paired pair_brackets(EventList&& raw, std::pmr::memory_resource* arena,
                     std::vector<core::Diagnostic>& diagnostics) {
  // Every raw event becomes its paired event in the same place, and an open
  // left unclosed one more at the end, so the raw list is rewritten in place.
  // A link needs an open and a close, so the smaller count of the two bounds
  // the links, which are written straight into their list.
  std::size_t opens = 0, closes = 0;
  for (const Event& ev : raw) {
    const Role& role = role_of(ev.trigger);
    const bool bracket = ev.tag == EventTag::Trigger && role.bracket;
    opens += bracket && role.opens;
    closes += bracket && !role.opens;
  }
  Paired out{std::move(raw), PairLinks(arena)};
  out.links.reserve(std::min(opens, closes));
  const std::size_t count = out.events.size();
  Event* const events = out.events.data();

  // The stack holds the indices of the open events, whose kind and span the
  // rewritten events keep. Sixteen entries live on the stack frame; deeper
  // nesting spills to the arena.
  std::array<std::byte, 16 * sizeof(std::uint32_t) + 64> local;
  std::pmr::monotonic_buffer_resource stack_memory(local.data(), local.size(), arena);
  std::pmr::vector<std::uint32_t> stack(&stack_memory);
  stack.reserve(16);

  for (std::size_t i = 0; i < count; ++i) {
    // Text, line feeds and the marks that are no brackets stay as they are.
    const Event ev = events[i];
    const Role& role = role_of(ev.trigger);
    if (ev.tag != EventTag::Trigger || !role.bracket) continue;
    if (role.opens) {
      stack.push_back(static_cast<std::uint32_t>(i));
      events[i] = paired(EventTag::PairOpen, ev.trigger, role.kind, ev.start, ev.end);
    } else if (!stack.empty() && events[stack.back()].pair == role.kind) {
      const Event& top = events[stack.back()];
      stack.pop_back();
      out.links.push_back(PairLink{role.kind, top.span(), ev.span()});
      events[i] = paired(EventTag::PairClose, ev.trigger, role.kind, ev.start, ev.end);
    } else {
      diagnostics.push_back(core::Diagnostic::unmatched_close(role.kind, ev.span()));
      events[i] = paired(EventTag::Unmatched, ev.trigger, role.kind, ev.start, ev.end);
    }
  }

  out.events.resize(count + stack.size());
  Event* unclosed = out.events.data() + count;
  diagnostics.reserve(diagnostics.size() + stack.size());
  while (!stack.empty()) {
    // Field by field: a whole-event copy goes through the stack frame and
    // stalls on store forwarding.
    const Event& open = out.events[stack.back()];
    stack.pop_back();
    const PairKind kind = open.pair;
    const TriggerKind trigger = open.trigger;
    const std::uint32_t s = open.start, e = open.end;
    // Made in place: a pushed temporary goes through the stack frame too.
    diagnostics.emplace_back() = core::Diagnostic::unclosed_bracket(kind, {s, e});
    *unclosed++ = paired(EventTag::Unclosed, trigger, kind, s, e);
  }
  return out;
}

}  // namespace kirune::parse
