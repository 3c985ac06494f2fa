// Ruby, double ruby and segmented readings end to end from notation source.
#include <gtest/gtest.h>

#include "kirune/parse/classify/ruby.h"
#include "kirune/parse/parser.h"
#include "kirune/render/html.h"
#include "kirune/render/notation.h"
#include "support.h"

namespace kirune::parse::classify {
namespace {

using test::u8;

using test::Parsed;

// Takes base and reading as finished HTML and escapes nothing, so a caller passes an ampersand in
// its escaped form and can nest gaiji or annotation spans.
std::string ruby(std::string_view base, std::string_view reading) {
  return "<ruby>" + std::string(base) + "<rp>(</rp><rt>" + std::string(reading) + "</rt><rp>)</rp></ruby>";
}

// Checks both renderers on one parse of each source. Every source is a single paragraph, so the
// rows leave out the p element and the loop adds it.
TEST(Ruby, HtmlAndNotationEndToEnd) {
  struct Row {
    std::string src, html, notation;
  };
  // The code point comes from the reference U+2460 in the source, and the description 丸1 does not
  // show in the HTML.
  const std::string gaiji_1 = u8(u8"<span class=\"kirune-gaiji\" data-codepoint=\"U+2460\">①</span>");
  // Without a ｜ the base is the run of kanji right before 《, so これは stays outside and 〇, which is
  // not in the class, cuts 〇号 down to 号. With several marks the last one counts: a｜b stays text.
  // The notation writes a ｜ for every accepted ruby, so an implicit one does not come back as it
  // was typed. A line feed inside a reading stays a plain line feed, and a block command there,
  // such as 改ページ, turns into a hidden annotation.
  const Row rows[] = {
      {u8(u8"漢字《かんじ》"), ruby(u8(u8"漢字"), u8(u8"かんじ")), u8(u8"｜漢字《かんじ》")},
      {u8(u8"これは漢字《かんじ》です"), u8(u8"これは") + ruby(u8(u8"漢字"), u8(u8"かんじ")) + u8(u8"です"),
       u8(u8"これは｜漢字《かんじ》です")},
      {u8(u8"｜東京タワー《とうきょうタワー》"), ruby(u8(u8"東京タワー"), u8(u8"とうきょうタワー")),
       u8(u8"｜東京タワー《とうきょうタワー》")},
      {u8(u8"a｜b｜漢字《かんじ》"), u8(u8"a｜b") + ruby(u8(u8"漢字"), u8(u8"かんじ")), u8(u8"a｜b｜漢字《かんじ》")},
      {u8(u8"佐々木《ささき》"), ruby(u8(u8"佐々木"), u8(u8"ささき")), u8(u8"｜佐々木《ささき》")},
      {u8(u8"〆切《しめきり》"), ruby(u8(u8"〆切"), u8(u8"しめきり")), u8(u8"｜〆切《しめきり》")},
      {u8(u8"〇号《まるごう》"), u8(u8"〇") + ruby(u8(u8"号"), u8(u8"まるごう")), u8(u8"〇｜号《まるごう》")},
      {u8(u8"𠀋《じょう》"), ruby(u8(u8"𠀋"), u8(u8"じょう")), u8(u8"｜𠀋《じょう》")},
      {u8(u8"カナ漢《かん》"), u8(u8"カナ") + ruby(u8(u8"漢"), u8(u8"かん")), u8(u8"カナ｜漢《かん》")},
      {u8(u8"「漢字《かんじ》」"), u8(u8"「漢字《かんじ》」"), u8(u8"「漢字《かんじ》」")},
      // A ｜ inside a quotation still belongs to the text run in front of 《.
      {u8(u8"「a｜b」漢《かん》"), u8(u8"「a") + ruby(u8(u8"b」漢"), u8(u8"かん")), u8(u8"「a｜b」漢《かん》")},
      // Rejected forms stay as written.
      {u8(u8"｜《よみ》"), u8(u8"｜《よみ》"), u8(u8"｜《よみ》")},
      {u8(u8"ひらがな《よみ》"), u8(u8"ひらがな《よみ》"), u8(u8"ひらがな《よみ》")},
      {u8(u8"漢字\n《かんじ》"), u8(u8"漢字<br />\n《かんじ》"), u8(u8"漢字\n《かんじ》")},
      {u8(u8"漢字《》"), u8(u8"漢字《》"), u8(u8"漢字《》")},
      {u8(u8"《かんじ》"), u8(u8"《かんじ》"), u8(u8"《かんじ》")},
      {u8(u8"漢字《かん\nじ》"), ruby(u8(u8"漢字"), u8(u8"かん\nじ")), u8(u8"｜漢字《かん\nじ》")},
      // Readings with embedded gaiji and annotations.
      {u8(u8"漢《か※［＃「丸1」、U+2460］じ》"), ruby(u8(u8"漢"), u8(u8"か") + gaiji_1 + u8(u8"じ")),
       u8(u8"｜漢《か※［＃「丸1」、U+2460］じ》")},
      {u8(u8"漢《※［＃「丸1」、U+2460］》"), ruby(u8(u8"漢"), gaiji_1), u8(u8"｜漢《※［＃「丸1」、U+2460］》")},
      {u8(u8"漢《か［＃注記］じ》"),
       ruby(u8(u8"漢"), u8(u8"か<span class=\"kirune-annotation\" hidden>［＃注記］</span>じ")),
       u8(u8"｜漢《か［＃注記］じ》")},
      {u8(u8"漢《か［＃改ページ］じ》"),
       ruby(u8(u8"漢"), u8(u8"か<span class=\"kirune-annotation\" hidden>［＃改ページ］</span>じ")),
       u8(u8"｜漢《か［＃改ページ］じ》")},
      {u8(u8"漢《かな［＃「な」に傍点］》"),
       ruby(u8(u8"漢"), u8(u8"かな<span class=\"kirune-annotation\" hidden>［＃「な」に傍点］</span>")),
       u8(u8"｜漢《かな［＃「な」に傍点］》")},
      {u8(u8"漢《か［注］じ》"), ruby(u8(u8"漢"), u8(u8"か［注］じ")), u8(u8"｜漢《か［注］じ》")},
      {u8(u8"漢《か※［＃注記］》"),
       ruby(u8(u8"漢"), u8(u8"か※<span class=\"kirune-annotation\" hidden>［＃注記］</span>")),
       u8(u8"｜漢《か※［＃注記］》")},
      // Double ruby.
      {u8(u8"《《二重》》"), u8(u8"<span class=\"kirune-double-ruby\">≪二重≫</span>"), u8(u8"《《二重》》")},
      {u8(u8"《《》》"), u8(u8"《《》》"), u8(u8"《《》》")},
      {u8(u8"《《※［＃「ハート」］》》"),
       u8(u8"<span class=\"kirune-double-ruby\">≪<span class=\"kirune-gaiji\" data-codepoint=\"U+2665\">♥</span>≫</span>"),
       u8(u8"《《※［＃「ハート」］》》")},
      {u8(u8"<b>漢《&》"), u8(u8"&lt;b&gt;") + ruby(u8(u8"漢"), "&amp;"), u8(u8"<b>｜漢《&》")},
  };
  for (const Row& r : rows) {
    // The parse is held in a local because both renderers read its document.
    Parsed p(r.src);
    EXPECT_EQ(render::render_html(p.doc), "<p>" + r.html + "</p>\n") << r.src;
    EXPECT_EQ(render::serialize(p.doc), r.notation) << r.src;
  }
}

TEST(Ruby, NodeRecordsAndSpans) {
  // The three rubies cover an implicit base, an explicit one, and a reading that repeats the
  // first.
  Parsed p(u8(u8"これは漢字《かんじ》と｜東京《とうきょう》、字《かんじ》"));
  ASSERT_EQ(p.doc.source_nodes.size(), 3u);
  const auto& first = p.doc.source_nodes[0];
  // Offsets are in bytes, at three per character here. これは takes 0 to 9, 漢字 ends at 15, and the
  // two brackets with the three kana bring the end to 30. The span covers the base as well as the
  // reading.
  EXPECT_EQ(first.span, (core::Span{9, 30}));
  const auto& r1 = first.entry.node.as<syntax::RubyNode>();
  EXPECT_FALSE(r1.explicit_base);
  EXPECT_EQ(r1.base.plain(), u8(u8"漢字"));
  const auto& r2 = p.doc.source_nodes[1].entry.node.as<syntax::RubyNode>();
  EXPECT_TRUE(r2.explicit_base);
  // The first ruby ends at 30 and と takes three bytes, so the mark stands at 33 and belongs to the
  // span.
  EXPECT_EQ(p.doc.source_nodes[1].span.start, 33u);  // from the ｜
  // Two equal short readings share one interned string.
  const auto& r3 = p.doc.source_nodes[2].entry.node.as<syntax::RubyNode>();
  // Compares addresses, not text: equal content in two separate copies would fail here.
  EXPECT_EQ(r1.reading.plain().data(), r3.reading.plain().data());
  // A reading that is only a gaiji is a segment list of one Gaiji segment.
  Parsed g(u8(u8"漢《※［＃「丸1」、U+2460］》"));
  const auto& rg = g.doc.source_nodes[0].entry.node.as<syntax::RubyNode>();
  // ASSERT guards the index below, which is valid only for a segment list that is not empty.
  ASSERT_TRUE(rg.reading.is_segments());
  ASSERT_EQ(rg.reading.length, 1u);
  EXPECT_EQ(rg.reading.segments()[0].tag, syntax::Segment::Tag::Gaiji);
}

// This class decides how far an implicit base reaches to the left. The rows take the outer ends of
// ranges, such as 0x3400 and 0x4DBF, or 0x2FFFF against 0x30000, and the marks 々 and 〆, which
// count as kanji while 〇 does not.
TEST(Ruby, KanjiClass) {
  struct Row {
    char32_t c;
    bool kanji;
  };
  const Row rows[] = {{U'漢', true},  {U'々', true},  {U'〆', true},    {U'〇', false}, {U'あ', false},
                      {U'ア', false}, {U'ー', false}, {U'A', false},    {U'1', false},  {0x3400, true},
                      {0x4DBF, true}, {0xF900, true}, {0x20000, true}, {0x2FFFF, true}, {0x30000, false}};
  // The cast makes a failure print the number instead of a character.
  for (const Row& r : rows) EXPECT_EQ(is_kanji(r.c), r.kanji) << static_cast<std::uint32_t>(r.c);
}

// Every byte of a rejected ruby stays in the output, in order.
TEST(Ruby, RejectedRubiesKeepEveryByte) {
  std::string src;
  // Even steps have a ｜ with no base after it, and odd steps have an empty reading after a kana.
  // Neither may become a ruby, and no piece may combine with its neighbour into one.
  for (int i = 0; i < 2000; ++i) src += (i % 2 ? u8(u8"あ《》") : u8(u8"｜《い》"));
  Parsed p(src);
  EXPECT_TRUE(p.doc.source_nodes.empty());
  // The source has no line feeds, so the writer's cap cannot change it and the comparison is
  // exact.
  EXPECT_EQ(render::serialize(p.doc), src);
}

}  // namespace
}  // namespace kirune::parse::classify
