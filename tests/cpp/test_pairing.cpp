#include <gtest/gtest.h>

#include "kirune/parse/pairing.h"
#include "support.h"

namespace kirune::parse {
namespace {

using test::u8;

struct Row {
  std::string in, events, links, diagnostics;
};

std::string describe_diagnostics(const std::vector<core::Diagnostic>& ds) {
  std::string out;
  for (const auto& d : ds) {
    if (!out.empty()) out += ", ";
    out += std::string(d.short_code()) + ":" + std::string(core::kPairWireNames[d.detail]) + " " +
           std::to_string(d.span.start) + "-" + std::to_string(d.span.end);
  }
  return out;
}

TEST(Pairing, PairsEventsLinksAndDiagnostics) {
  const Row rows[] = {
      {u8(u8"［＃注］"), "Open:bracket 0-3, Hash 3-6, Text 6-9, Close:bracket 9-12",
       "bracket 0-3/9-12", ""},
      {u8(u8"「a《b》c」"),
       "Open:quote 0-3, Text 3-4, Open:ruby 4-7, Text 7-8, Close:ruby 8-11, Text 11-12, Close:quote 12-15",
       "ruby 4-7/8-11, quote 0-3/12-15", ""},
      {u8(u8"」"), "Unmatched:quote 0-3", "", "unmatched_close:quote 0-3"},
      {u8(u8"「a"), "Open:quote 0-3, Text 3-4, Unclosed:quote 0-3", "", "unclosed_bracket:quote 0-3"},
      {u8(u8"「《」》"), "Open:quote 0-3, Open:ruby 3-6, Unmatched:quote 6-9, Close:ruby 9-12, Unclosed:quote 0-3",
       "ruby 3-6/9-12", "unmatched_close:quote 6-9, unclosed_bracket:quote 0-3"},
      {u8(u8"《《a》"), "Open:doubleRuby 0-6, Text 6-7, Unmatched:ruby 7-10, Unclosed:doubleRuby 0-6", "",
       "unmatched_close:ruby 7-10, unclosed_bracket:doubleRuby 0-6"},
      {u8(u8"《《《a》》》"),
       "Open:doubleRuby 0-6, Open:ruby 6-9, Text 9-10, Unmatched:doubleRuby 10-16, Close:ruby 16-19, "
       "Unclosed:doubleRuby 0-6",
       "ruby 6-9/16-19", "unmatched_close:doubleRuby 10-16, unclosed_bracket:doubleRuby 0-6"},
      {u8(u8"「「「"),
       "Open:quote 0-3, Open:quote 3-6, Open:quote 6-9, Unclosed:quote 6-9, Unclosed:quote 3-6, Unclosed:quote 0-3",
       "", "unclosed_bracket:quote 6-9, unclosed_bracket:quote 3-6, unclosed_bracket:quote 0-3"},
      {u8(u8"〔a〕｜※\n"), "Open:tortoise 0-3, Text 3-4, Close:tortoise 4-7, Bar 7-10, RefMark 10-13, NL 13",
       "tortoise 0-3/4-7", ""},
      // Unmatched closes come first in the diagnostics even when they follow
      // the unclosed open in the text.
      {u8(u8"「」」《"), "Open:quote 0-3, Close:quote 3-6, Unmatched:quote 6-9, Open:ruby 9-12, Unclosed:ruby 9-12",
       "quote 0-3/3-6", "unmatched_close:quote 6-9, unclosed_bracket:ruby 9-12"},
  };
  for (const Row& r : rows) {
    std::pmr::monotonic_buffer_resource arena;
    std::vector<core::Diagnostic> diagnostics;
    const Paired p = pair_brackets(build_events(r.in, &arena), &arena, diagnostics);
    EXPECT_EQ(test::describe_paired(p.events, p.unclosed), r.events) << r.in;
    EXPECT_EQ(test::describe_links(p.links), r.links) << r.in;
    EXPECT_EQ(describe_diagnostics(diagnostics), r.diagnostics) << r.in;
  }
}

TEST(Pairing, DeepNestingPairsLikeShallowNesting) {
  // Twelve levels of alternating kinds spill the stack past its inline size.
  const std::string opens[] = {u8(u8"「"), u8(u8"［"), u8(u8"〔"), u8(u8"《")};
  const std::string closes[] = {u8(u8"」"), u8(u8"］"), u8(u8"〕"), u8(u8"》")};
  std::string text;
  for (int i = 0; i < 12; ++i) text += opens[i % 4];
  text += "x";
  for (int i = 11; i >= 0; --i) text += closes[i % 4];
  std::pmr::monotonic_buffer_resource arena;
  std::vector<core::Diagnostic> diagnostics;
  const Paired p = pair_brackets(build_events(text, &arena), &arena, diagnostics);
  EXPECT_TRUE(diagnostics.empty());
  ASSERT_EQ(p.links.size(), 12u);
  for (std::uint32_t i = 0; i < 12; ++i) {
    // Links come innermost first: the i-th link closes the (11 - i)-th open.
    const std::uint32_t depth = 11 - i;
    EXPECT_EQ(p.links[i].open.start, depth * 3);
    EXPECT_EQ(p.links[i].close.start, 12 * 3 + 1 + i * 3);
  }
}

TEST(Pairing, RunsOfOneOpenPairLikeSingleOpens) {
  // Runs of the same open past the stack's first room, broken by other
  // marks, text and line feeds; pairing reads them the same with the event
  // builder's counts and with its own, and as the opens one at a time would.
  const auto times = [](const char8_t* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += u8(s);
    return out;
  };
  const std::string texts[] = {
      times(u8"「", 40),
      times(u8"「", 20) + times(u8"」", 25),
      times(u8"「", 17) + "a" + times(u8"「", 17) + times(u8"《", 3) + times(u8"」", 30) + "\n" + times(u8"「", 5),
      times(u8"《《", 10) + times(u8"［", 20) + times(u8"］", 21) + times(u8"》》", 9) + times(u8"｜", 3),
  };
  for (const std::string& text : texts) {
    std::pmr::monotonic_buffer_resource arena;
    BracketCounts counts;
    std::vector<core::Diagnostic> counted, given;
    const Paired a = pair_brackets(build_events(text, &arena), &arena, counted);
    const Paired b = pair_brackets(build_events(text, &arena, &counts), &arena, given, &counts);
    EXPECT_EQ(test::describe_paired(a.events, a.unclosed), test::describe_paired(b.events, b.unclosed)) << text;
    EXPECT_EQ(test::describe_links(a.links), test::describe_links(b.links)) << text;
    EXPECT_EQ(describe_diagnostics(counted), describe_diagnostics(given)) << text;

    // Against a plain stack, one event at a time.
    std::vector<std::uint32_t> stack;
    std::size_t unmatched = 0, links = 0;
    for (std::uint32_t i = 0; i < a.events.size(); ++i) {
      const Event& ev = a.events[i];
      if (ev.tag == EventTag::PairOpen) {
        stack.push_back(i);
      } else if (ev.tag == EventTag::PairClose) {
        ASSERT_FALSE(stack.empty()) << text;
        EXPECT_EQ(a.events[stack.back()].pair, ev.pair) << text;
        stack.pop_back();
        ++links;
      } else if (ev.tag == EventTag::Unmatched) {
        EXPECT_TRUE(stack.empty() || a.events[stack.back()].pair != ev.pair) << text;
        ++unmatched;
      }
    }
    EXPECT_EQ(std::vector<std::uint32_t>(a.unclosed.begin(), a.unclosed.end()), stack) << text;
    EXPECT_EQ(a.links.size(), links) << text;
    // The builder's counts, which size pairing's lists.
    EXPECT_EQ(counts.opens, links + stack.size()) << text;
    EXPECT_EQ(counts.closes, links + unmatched) << text;
    ASSERT_EQ(counted.size(), unmatched + stack.size()) << text;
    for (std::size_t k = 0; k < stack.size(); ++k) {
      // Innermost first, after the unmatched closes.
      const Event& open = a.events[stack[stack.size() - 1 - k]];
      EXPECT_EQ(counted[unmatched + k], core::Diagnostic::unclosed_bracket(open.pair, open.span())) << text;
    }
  }
}

}  // namespace
}  // namespace kirune::parse
