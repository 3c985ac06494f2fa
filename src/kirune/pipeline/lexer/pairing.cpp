// Bracket pairing. Phase 1 events in; paired events, pair links (in closing
// order) and diagnostics (unmatched closes in text order, then unclosed opens
// innermost first) out. Never reads the text.
//
// A close looks only at the top of the stack, so the pass is one step per
// event whatever the input (10 MB of 「 is a deep stack, not a slow one).
#include "kirune/pipeline/lexer/pairing.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kirune::pipeline::lexer {
namespace {

using spec::PairKind;
using spec::TriggerKind;

struct BracketRole {
  PairKind kind;
  bool opens;
};

std::optional<BracketRole> bracket_role(TriggerKind k) {
  switch (k) {
    case TriggerKind::BracketOpen: return BracketRole{PairKind::Bracket, true};
    case TriggerKind::BracketClose: return BracketRole{PairKind::Bracket, false};
    case TriggerKind::RubyOpen: return BracketRole{PairKind::Ruby, true};
    case TriggerKind::RubyClose: return BracketRole{PairKind::Ruby, false};
    case TriggerKind::DoubleRubyOpen: return BracketRole{PairKind::DoubleRuby, true};
    case TriggerKind::DoubleRubyClose: return BracketRole{PairKind::DoubleRuby, false};
    case TriggerKind::TortoiseOpen: return BracketRole{PairKind::Tortoise, true};
    case TriggerKind::TortoiseClose: return BracketRole{PairKind::Tortoise, false};
    case TriggerKind::QuoteOpen: return BracketRole{PairKind::Quote, true};
    case TriggerKind::QuoteClose: return BracketRole{PairKind::Quote, false};
    case TriggerKind::Bar:
    case TriggerKind::Hash:
    case TriggerKind::RefMark: return std::nullopt;
  }
  return std::nullopt;
}

struct StackEntry {
  PairKind kind;
  std::uint32_t start;
  std::uint32_t end;
};

Event make(EventTag tag, std::uint8_t kind, std::uint32_t s, std::uint32_t e) {
  return Event{static_cast<std::uint8_t>(tag), kind, s, e};
}

}  // namespace

Paired pair_brackets(const EventList& raw, std::pmr::memory_resource* arena,
                     std::vector<spec::Diagnostic>& diagnostics) {
  Paired out{EventList(arena), PairLinks(arena)};
  out.events.reserve(raw.size() + 4);
  out.links.reserve(std::max<std::size_t>(4, raw.size() / 4));

  // Eight entries live on the stack frame; deeper nesting spills to the arena.
  std::array<std::byte, 8 * sizeof(StackEntry) + 64> local;
  std::pmr::monotonic_buffer_resource stack_memory(local.data(), local.size(), arena);
  std::pmr::vector<StackEntry> stack(&stack_memory);
  stack.reserve(8);

  for (const Event& ev : raw) {
    switch (static_cast<RawTag>(ev.tag)) {
      case RawTag::Text:
        out.events.push_back(make(EventTag::Text, 0, ev.start, ev.end));
        continue;
      case RawTag::Newline:
        out.events.push_back(make(EventTag::Newline, 0, ev.start, ev.end));
        continue;
      case RawTag::Trigger:
        break;
    }
    const auto role = bracket_role(static_cast<TriggerKind>(ev.kind));
    if (!role) {
      out.events.push_back(make(EventTag::Trigger, ev.kind, ev.start, ev.end));
      continue;
    }
    const auto kind_byte = static_cast<std::uint8_t>(role->kind);
    if (role->opens) {
      stack.push_back(StackEntry{role->kind, ev.start, ev.end});
      out.events.push_back(make(EventTag::PairOpen, kind_byte, ev.start, ev.end));
    } else if (!stack.empty() && stack.back().kind == role->kind) {
      const StackEntry top = stack.back();
      stack.pop_back();
      out.links.push_back(PairLink{role->kind, {top.start, top.end}, {ev.start, ev.end}});
      out.events.push_back(make(EventTag::PairClose, kind_byte, ev.start, ev.end));
    } else {
      diagnostics.push_back(spec::Diagnostic::unmatched_close(role->kind, ev.span()));
      out.events.push_back(make(EventTag::Unmatched, kind_byte, ev.start, ev.end));
    }
  }

  while (!stack.empty()) {
    const StackEntry top = stack.back();
    stack.pop_back();
    diagnostics.push_back(spec::Diagnostic::unclosed_bracket(top.kind, {top.start, top.end}));
    out.events.push_back(
        make(EventTag::Unclosed, static_cast<std::uint8_t>(top.kind), top.start, top.end));
  }
  return out;
}

}  // namespace kirune::pipeline::lexer
