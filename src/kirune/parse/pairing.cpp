// Bracket pairing. Events in; paired events, pair links (in closing
// order) and diagnostics (unmatched closes in text order, then unclosed opens
// innermost first) out. Never reads the text.
//
// A close looks only at the top of the stack, so the pass is one step per
// event whatever the input (10 MB of 「 is a deep stack, not a slow one).
#include "kirune/parse/pairing.h"

#include <algorithm>
#include <array>
#include <new>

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

struct StackEntry {
  PairKind kind;
  TriggerKind trigger;
  std::uint32_t start;
  std::uint32_t end;
};

Event paired(EventTag tag, TriggerKind trigger, PairKind kind, std::uint32_t s, std::uint32_t e) {
  return Event{tag, trigger, kind, 0, s, e};
}

}  // namespace

Paired pair_brackets(const EventList& raw, std::pmr::memory_resource* arena,
                     std::vector<core::Diagnostic>& diagnostics) {
  // Every raw event gives one paired event, and an open left unclosed one
  // more at the end, so the event list is sized once (counting the opens
  // first) and written through a pointer. Links go to scratch space in the
  // arena, at most one per two events, and are copied out at their count.
  std::size_t opens = 0;
  for (const Event& ev : raw) {
    const Role& role = role_of(ev.trigger);
    opens += ev.tag == EventTag::Trigger && role.bracket && role.opens;
  }
  Paired out{EventList(raw.size() + opens, arena), PairLinks(arena)};
  Event* events = out.events.data();
  auto* links = static_cast<PairLink*>(
      arena->allocate(std::max<std::size_t>(1, raw.size() / 2) * sizeof(PairLink), alignof(PairLink)));
  std::size_t n_links = 0;

  // Eight entries live on the stack frame; deeper nesting spills to the arena.
  std::array<std::byte, 8 * sizeof(StackEntry) + 64> local;
  std::pmr::monotonic_buffer_resource stack_memory(local.data(), local.size(), arena);
  std::pmr::vector<StackEntry> stack(8, &stack_memory);
  std::size_t depth = 0;

  for (const Event& ev : raw) {
    // Text, line feeds and the marks that are no brackets pass on as they are.
    const Role& role = role_of(ev.trigger);
    if (ev.tag != EventTag::Trigger || !role.bracket) {
      *events++ = ev;
      continue;
    }
    if (role.opens) {
      if (depth == stack.size()) stack.resize(2 * depth);
      stack[depth++] = StackEntry{role.kind, ev.trigger, ev.start, ev.end};
      *events++ = paired(EventTag::PairOpen, ev.trigger, role.kind, ev.start, ev.end);
    } else if (depth != 0 && stack[depth - 1].kind == role.kind) {
      const StackEntry& top = stack[--depth];
      new (links + n_links++) PairLink{role.kind, {top.start, top.end}, {ev.start, ev.end}};
      *events++ = paired(EventTag::PairClose, ev.trigger, role.kind, ev.start, ev.end);
    } else {
      diagnostics.push_back(core::Diagnostic::unmatched_close(role.kind, ev.span()));
      *events++ = paired(EventTag::Unmatched, ev.trigger, role.kind, ev.start, ev.end);
    }
  }
  out.links.assign(links, links + n_links);

  out.events.resize(raw.size() + depth);
  diagnostics.reserve(diagnostics.size() + depth);
  while (depth != 0) {
    // Field by field: a whole-entry copy goes through the stack frame and
    // stalls on store forwarding.
    const StackEntry& top = stack[--depth];
    const PairKind kind = top.kind;
    const TriggerKind trigger = top.trigger;
    const std::uint32_t s = top.start, e = top.end;
    diagnostics.push_back(core::Diagnostic::unclosed_bracket(kind, {s, e}));
    *events++ = paired(EventTag::Unclosed, trigger, kind, s, e);
  }
  return out;
}

}  // namespace kirune::parse
