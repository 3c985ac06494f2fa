#include <gtest/gtest.h>

#include "kirune/parse/events.h"
#include "support.h"

namespace kirune::parse {
namespace {

using test::u8;

TEST(Events, TextMarksAndLineFeeds) {
  struct Row {
    std::string in, events;
  };
  const Row rows[] = {
      {"", ""},
      {"abc", "Text 0-3"},
      {u8(u8"本｜漢字《かんじ》"),
       "Text 0-3, Bar 3-6, Text 6-12, RubyOpen 12-15, Text 15-24, RubyClose 24-27"},
      {"a\n\nb", "Text 0-1, NL 1, NL 2, Text 3-4"},
      {"a\n", "Text 0-1, NL 1"},
      {u8(u8"《《a》》"), "DoubleRubyOpen 0-6, Text 6-7, DoubleRubyClose 7-13"},
      {u8(u8"《《《a》》》"),
       "DoubleRubyOpen 0-6, RubyOpen 6-9, Text 9-10, DoubleRubyClose 10-16, RubyClose 16-19"},
      {u8(u8"《《《《"), "DoubleRubyOpen 0-6, DoubleRubyOpen 6-12"},
      {u8(u8"《》"), "RubyOpen 0-3, RubyClose 3-6"},
      {u8(u8"《\n《"), "RubyOpen 0-3, NL 3, RubyOpen 4-7"},
      {u8(u8"［＃"), "BracketOpen 0-3, Hash 3-6"},
      {u8(u8"※［＃"), "RefMark 0-3, BracketOpen 3-6, Hash 6-9"},
      {u8(u8"〔〕「」"), "TortoiseOpen 0-3, TortoiseClose 3-6, QuoteOpen 6-9, QuoteClose 9-12"},
      {u8(u8"『』【】〒〓"), "Text 0-18"},
      // Neighbours of the marks share two of their three bytes.
      {u8(u8"〃〜〻ｊ⼃"), "Text 0-15"},
      // Runs of one mark, and the marks that end them: another mark, text,
      // a line feed, a 《 after a run (which may double) and the end.
      {u8(u8"「「「」」"), "QuoteOpen 0-3, QuoteOpen 3-6, QuoteOpen 6-9, QuoteClose 9-12, QuoteClose 12-15"},
      {u8(u8"※※［［a［\n［"),
       "RefMark 0-3, RefMark 3-6, BracketOpen 6-9, BracketOpen 9-12, Text 12-13, BracketOpen 13-16, NL 16, "
       "BracketOpen 17-20"},
      {u8(u8"｜｜《《《》》》》"),
       "Bar 0-3, Bar 3-6, DoubleRubyOpen 6-12, RubyOpen 12-15, DoubleRubyClose 15-21, DoubleRubyClose 21-27"},
      {u8(u8"〔〔〕〕〕"),
       "TortoiseOpen 0-3, TortoiseOpen 3-6, TortoiseClose 6-9, TortoiseClose 9-12, TortoiseClose 12-15"},
  };
  for (const Row& r : rows) {
    std::pmr::monotonic_buffer_resource arena;
    EXPECT_EQ(test::describe_raw(build_events(r.in, &arena)), r.events) << r.in;
  }
}

TEST(Events, RunsOfOneMarkOfEveryLength) {
  // Runs are written four marks at a time, then one at a time: every length
  // up to three groups, before every kind of end.
  struct End {
    std::string text, events;  // the events with the run's length as offset
  };
  for (int n = 1; n <= 13; ++n) {
    const auto at = static_cast<std::uint32_t>(3 * n);
    const End ends[] = {
        {"", ""},
        {"a", "Text " + std::to_string(at) + "-" + std::to_string(at + 1)},
        {"\n", "NL " + std::to_string(at)},
        {u8(u8"」"), "QuoteClose " + std::to_string(at) + "-" + std::to_string(at + 3)},
        {u8(u8"〔"), "TortoiseOpen " + std::to_string(at) + "-" + std::to_string(at + 3)},
    };
    for (const End& end : ends) {
      std::string text, expected;
      for (int k = 0; k < n; ++k) {
        text += u8(u8"「");
        expected += (k > 0 ? ", " : "") + std::string("QuoteOpen ") + std::to_string(3 * k) + "-" +
                    std::to_string(3 * k + 3);
      }
      text += end.text;
      if (!end.events.empty()) expected += ", " + end.events;
      std::pmr::monotonic_buffer_resource arena;
      BracketCounts counts;
      EXPECT_EQ(test::describe_raw(build_events(text, &arena, &counts)), expected) << text;
      EXPECT_EQ(counts.opens, static_cast<std::size_t>(n) + (end.text == u8(u8"〔") ? 1 : 0)) << text;
    }
  }
}

TEST(EventsDeathTest, ClassifyingANonTriggerIsFatal) {
  const std::string text = u8(u8"あ｜");
  EXPECT_EQ(classify_trigger(text, 3), core::TriggerKind::Bar);
  EXPECT_DEATH(classify_trigger(text, 0), "scanner only emits classified positions");
  EXPECT_DEATH(classify_trigger(text, 4), "scanner only emits classified positions");
}

}  // namespace
}  // namespace kirune::parse
