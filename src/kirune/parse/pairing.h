#pragma once
// Bracket pairing: events in; paired events, pair links, the openers left
// unclosed and bracket diagnostics out. Works on events alone and never reads
// the text.
#include <memory_resource>
#include <vector>

#include "kirune/parse/events.h"
#include "kirune/core/diagnostic.h"
#include "kirune/support/unfilled_allocator.h"

namespace kirune::parse {

struct PairLink {
  core::PairKind kind = core::PairKind::bracket;
  core::Span open;
  core::Span close;
  friend bool operator==(const PairLink&, const PairLink&) = default;
};

using PairLinks = std::pmr::vector<PairLink>;

// Indices of the PairOpen events no close matched, in text order. Pairing
// uses the list as its stack, sized ahead and written through a pointer, so
// its allocator leaves the room unwritten.
using UnclosedOpens = std::vector<std::uint32_t, support::UnfilledAllocator<std::uint32_t>>;

struct Paired {
  EventList events;
  PairLinks links;
  UnclosedOpens unclosed;
};

// Rewrites the raw events in place into the paired ones. Appends the pairing
// diagnostics to `diagnostics` (the document's list, which already holds
// sanitize's), so that they are never copied. `counts`, when given, are the
// event builder's; else pairing counts the brackets itself.
Paired pair_brackets(EventList&& raw, std::pmr::memory_resource* arena,
                     std::vector<core::Diagnostic>& diagnostics, const BracketCounts* counts = nullptr);

}  // namespace kirune::parse
