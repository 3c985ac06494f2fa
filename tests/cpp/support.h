#pragma once
// Test helpers: an arena per test and compact text forms of event lists so
// that expected events can be written out in tables.
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>

#include "kirune/parse/pairing.h"
#include "kirune/parse/events.h"
#include "kirune/parse/parser.h"

namespace kirune::test {

inline std::string u8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

// One parse of `src` by a driver of its own.
struct Parsed {
  parse::Parser driver;
  const parse::ParsedDocument& doc;
  explicit Parsed(const std::string& src, ParseOptions leniency = {})
      : doc((driver.parse(src, leniency), driver.document())) {}
  std::string_view sanitized() const { return doc.sanitized; }
};

// The front end's hand-off for `src`, which must be within the cap.
inline parse::FrontEndResult front(const parse::ParseInput& input) {
  return std::get<parse::FrontEndResult>(parse::front_end(input));
}

inline constexpr std::string_view kTriggerNames[] = {
    "Bar",          "RubyOpen",     "RubyClose",     "DoubleRubyOpen", "DoubleRubyClose",
    "BracketOpen",  "BracketClose", "Hash",          "RefMark",        "TortoiseOpen",
    "TortoiseClose", "QuoteOpen",   "QuoteClose"};

// Appends " start-end". Built by appending: GCC 12 at -O3 reports a false
// -Wrestrict on `" " + std::to_string(…)` chains.
inline void append_range(std::string& out, std::uint32_t start, std::uint32_t end) {
  out.append(" ").append(std::to_string(start)).append("-").append(std::to_string(end));
}

// Paired events as "Open:quote 0-3, Text 3-4, Unclosed:quote 0-3": the
// events, then the unclosed opens innermost first.
inline std::string describe_paired(const parse::EventList& events, std::span<const std::uint32_t> unclosed = {}) {
  using parse::EventTag;
  std::string out;
  for (const auto& e : events) {
    if (!out.empty()) out += ", ";
    const std::string_view pair = core::wire_name(e.pair);
    switch (e.tag) {
      case EventTag::Text: out += "Text"; break;
      case EventTag::Trigger: out += kTriggerNames[static_cast<std::size_t>(e.trigger)]; break;
      case EventTag::PairOpen: out.append("Open:").append(pair); break;
      case EventTag::PairClose: out.append("Close:").append(pair); break;
      case EventTag::Unmatched: out.append("Unmatched:").append(pair); break;
      case EventTag::Newline: out.append("NL ").append(std::to_string(e.start)); continue;
    }
    append_range(out, e.start, e.end);
  }
  for (std::size_t k = unclosed.size(); k-- > 0;) {
    const parse::Event& e = events[unclosed[k]];
    if (!out.empty()) out += ", ";
    out.append("Unclosed:").append(core::wire_name(e.pair));
    append_range(out, e.start, e.end);
  }
  return out;
}

// Events as built, before pairing, as "Text 0-3, Bar 3-6, NL 6": the
// same form, with only the three tags the builder writes.
inline std::string describe_raw(const parse::EventList& events) { return describe_paired(events); }

inline std::string describe_links(const parse::PairLinks& links) {
  std::string out;
  for (const auto& l : links) {
    if (!out.empty()) out += ", ";
    out += std::string(core::wire_name(l.kind)) + " " + std::to_string(l.open.start) + "-" +
           std::to_string(l.open.end) + "/" + std::to_string(l.close.start) + "-" +
           std::to_string(l.close.end);
  }
  return out;
}

}  // namespace kirune::test
