// The classify walk end to end, from notation source: what becomes text,
// where line feeds go, and what every output looks like for text-only parses.
#include <gtest/gtest.h>

#include <random>

#include "kirune/parse/parser.h"
#include "kirune/render/html.h"
#include "kirune/render/notation.h"
#include "kirune/json/views.h"
#include "support.h"

namespace kirune::parse {
namespace {

using test::u8;

using test::Parsed;

// Frames no recogniser accepts, quotations and accent brackets all leave the
// sanitized text unchanged in the normalized text, byte for byte.
TEST(Classify, TextOnlyParsesKeepEveryByte) {
  const std::string sources[] = {
      "",
      u8(u8"「漢字《かんじ》」"),
      u8(u8"［漢字《かんじ》］"),
      u8(u8"前［注記\n続き］後"),
      u8(u8"前《\nあ\nい"),                 // unclosed 《: plain text to the end
      u8(u8"［＃a《b\n》c"),                // unclosed ［ with a pair inside
      u8(u8"［あ＃改ページ］"),              // the ＃ must follow the ［ directly
      u8(u8"※"), u8(u8"※※［x］"), u8(u8"a※b"), u8(u8"※\n"),
      u8(u8"《《》》《》"),
      u8(u8"「「a」」b」"),
      u8(u8"〔cafe'〕「〔"),
      u8(u8"」》］〕"),
      u8(u8"｜＃※｜"),
      u8(u8"a\uE001b"),
  };
  for (const std::string& src : sources) {
    Parsed p(src);
    std::pmr::monotonic_buffer_resource arena;
    const FrontEndResult front = test::front({src, &arena});
    EXPECT_EQ(std::string_view(p.doc.normalized), front.sanitized) << src;
    EXPECT_TRUE(p.doc.source_nodes.empty());
    EXPECT_TRUE(p.doc.registry_keys.empty());
  }
}

TEST(Classify, EndToEndOutputs) {
  struct Row {
    std::string src, html, notation;
  };
  const Row rows[] = {
      {"", "", ""},
      {u8(u8"本文です。"), u8(u8"<p>本文です。</p>\n"), u8(u8"本文です。")},
      {u8(u8"一行目\n二行目\n\n次の段落\n"), u8(u8"<p>一行目<br />\n二行目</p>\n<p>次の段落</p>\n"),
       u8(u8"一行目\n二行目\n\n次の段落\n")},
      {u8(u8"「漢字《かんじ》」と<b>"), u8(u8"<p>「漢字《かんじ》」と&lt;b&gt;</p>\n"), u8(u8"「漢字《かんじ》」と<b>")},
      {u8(u8"〔cafe'〕"), u8(u8"<p>〔café〕</p>\n"), u8(u8"〔café〕")},
      {u8(u8"［漢\n字］"), u8(u8"<p>［漢<br />\n字］</p>\n"), u8(u8"［漢\n字］")},
      {"\xEF\xBB\xBF" "a\r\n\r\n\r\n\r\nb", "<p>a</p>\n<p>b</p>\n", "a\n\nb"},
      {u8(u8"本文\n----------"), u8(u8"<p>本文</p>\n<p>----------</p>\n"), u8(u8"本文\n\n----------")},
      {u8(u8"a\uE002"), u8(u8"<p>a\uFFFD</p>\n"), u8(u8"a\uFFFD")},
      // Literal mode counts nested quotations: it ends at the close of the
      // outermost, and the ruby after it is read.
      {u8(u8"「「「a」」b《c》」漢《かん》"),
       u8(u8"<p>「「「a」」b《c》」<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby></p>\n"),
       u8(u8"「「「a」」b《c》」｜漢《かん》")},
      {u8(u8"「〔「｜a《b》」〕x」｜漢《かん》"),
       u8(u8"<p>「〔「｜a《b》」〕x」<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby></p>\n"),
       u8(u8"「〔「｜a《b》」〕x」｜漢《かん》")},
  };
  for (const Row& r : rows) {
    Parsed p(r.src);
    EXPECT_EQ(render::render_html(p.doc), r.html) << r.src;
    EXPECT_EQ(render::serialize(p.doc), r.notation) << r.src;
  }
}

TEST(Classify, DiagnosticsAndPairsPassThrough) {
  Parsed p(u8(u8"\uE001「"));
  ASSERT_EQ(p.doc.diagnostics.size(), 2u);
  EXPECT_EQ(p.doc.diagnostics[0].short_code(), "source_contains_pua");
  EXPECT_EQ(p.doc.diagnostics[1].short_code(), "unclosed_bracket");
  Parsed q(u8(u8"「a《b》c」"));
  EXPECT_EQ(test::describe_links(q.doc.pair_links), "ruby 4-7/8-11, quote 0-3/12-15");
}

TEST(Classify, RepeatedRunsGiveEqualResults) {
  const std::string src = u8(u8"本文\n「会話《かいわ》」［＃注］\n\n〔e'〕\uE003［＃「本文」に傍点］");
  Parsed a(src), b(src);
  EXPECT_EQ(a.doc.normalized, b.doc.normalized);
  EXPECT_EQ(a.doc.registry_keys, b.doc.registry_keys);
  EXPECT_EQ(a.doc.diagnostics, b.doc.diagnostics);
  EXPECT_EQ(render::render_html(a.doc), render::render_html(b.doc));
}

// Outputs never carry a sentinel code point, whatever the source holds.
TEST(Classify, OutputsNeverContainSentinels) {
  const std::string src = u8(u8"\uE001\uE002［＃\uE003］《\uE004》「\uE001」");
  Parsed p(src);
  const std::string outputs[] = {render::render_html(p.doc), render::serialize(p.doc)};
  for (const std::string& out : outputs) {
    for (const char* s : {"\xEE\x80\x81", "\xEE\x80\x82", "\xEE\x80\x83", "\xEE\x80\x84"}) {
      EXPECT_EQ(out.find(s), std::string::npos) << out;
    }
  }
}

}  // namespace
}  // namespace kirune::parse

namespace kirune::parse {
namespace {

// Re-emitted notation is a fixed point: serialize(parse(serialize(x))) equals
// serialize(x), on tricky inputs and on random mark-dense text.
TEST(RoundTrip, NotationIsAFixedPoint) {
  const auto reemit = [](const std::string& s) {
    return render::serialize(test::Parsed(s).doc);
  };
  std::vector<std::string> inputs = {
      u8(u8"漢字《かんじ》"), u8(u8"漢《かん》［＃「漢《かん》」に傍点］"), u8(u8"猫の目［＃「猫」「目」は縦中横］"),
      u8(u8"AB［＃「A」「B」に傍点］"), u8(u8"a\n\n\n\nb\n----------"), u8(u8"※［＃丸1、U+2460］"),
      u8(u8"［＃ここから３字下げ］\nx\n［＃ここで字下げ終わり］"), u8(u8"〔cafe'〕\r\n\uE001"),
  };
  const std::string pieces[] = {u8(u8"｜"), u8(u8"《"), u8(u8"》"), u8(u8"［＃"), u8(u8"］"), u8(u8"※"), u8(u8"「"),
                                u8(u8"」"), "\n\n\n", u8(u8"漢"), u8(u8"か"), u8(u8"改ページ"), u8(u8"「猫」に傍点"),
                                u8(u8"猫"), u8(u8"丸1」、U+2460"), u8(u8"は縦中横"), "----------", u8(u8"、")};
  std::mt19937 rng(17);
  for (int r = 0; r < 5000; ++r) {
    std::string s;
    for (int i = 0; i < 1 + r % 12; ++i) s += pieces[rng() % std::size(pieces)];
    inputs.push_back(s);
  }
  for (const std::string& s : inputs) {
    const std::string once = reemit(s);
    ASSERT_EQ(reemit(once), once) << s;
  }
}

}  // namespace
}  // namespace kirune::parse
