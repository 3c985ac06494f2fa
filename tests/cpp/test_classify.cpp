// The classify walk end to end, from notation source: what becomes text,
// where line feeds go, and what every output looks like for text-only parses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kirune/parse/parser.h"
#include "kirune/render/html.h"
#include "kirune/render/notation.h"
#include "kirune/json/views.h"
#include "command.h"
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

// The accent segments that hold Latin text, where their brackets stand in the
// normalized text: a construct inside moves the closer; a segment inside a
// construct, over a line feed or of no Latin text is none.
TEST(Classify, AccentSegmentsInNormalizedOffsets) {
  struct Case {
    const char* source;
    std::vector<AccentSegment> lenient;
    std::vector<AccentSegment> strict;
  };
  const Case cases[] = {
      {"〔cafe'〕", {{0, 8}}, {{0, 8}}},
      {"あ〔abc｜de《x》〕〔f〕", {{3, 12}, {15, 19}}, {{24, 28}}},
      {"〔ab［＃注記］〕", {{0, 8}}, {}},
      {"〔a〔b〕c〕〔ab\ncd〕〔日本〕〔12〕", {{4, 8}}, {{4, 8}}},
      {"｜〔ab〕《x》字［＃「〔cd〕」に傍点］", {}, {{3, 8}}},
      {"〕ab〔", {}, {}},
  };
  for (const Case& c : cases) {
    const std::string src = u8(reinterpret_cast<const char8_t*>(c.source));
    Parsed lenient(src, ParseOptions::lenient());
    EXPECT_EQ(std::vector<AccentSegment>(lenient.doc.accent_segments.begin(), lenient.doc.accent_segments.end()),
              c.lenient)
        << c.source;
    Parsed strict(src);
    EXPECT_EQ(std::vector<AccentSegment>(strict.doc.accent_segments.begin(), strict.doc.accent_segments.end()),
              c.strict)
        << c.source << " (strict)";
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

namespace kirune::parse {
namespace {

// Every form that carries an amount, in strict and in lenient reading: the
// notation written back, in full. Amounts come back in ASCII digits, as
// the writer writes every amount; a block stands on a line of its own.
TEST(RoundTrip, FormsWithAmountsAreWrittenWithThem) {
  struct Row {
    std::string src;
    std::string strict;   // empty: the source itself
    std::string lenient;  // empty: as strict
  };
  const std::string close_indent = u8(u8"\n\n［＃ここで字下げ終わり］\n\n");
  const std::string close_align = u8(u8"\n\n［＃ここで地付き終わり］\n\n");
  const Row rows[] = {
      // indent blocks
      {u8(u8"［＃ここから3字下げ］\nあ\n［＃ここで字下げ終わり］"), u8(u8"\n\n［＃ここから3字下げ］\n\nあ") + close_indent, ""},
      {u8(u8"［＃ここから１２字下げ］\nあ\n［＃ここで字下げ終わり］"), u8(u8"\n\n［＃ここから12字下げ］\n\nあ") + close_indent,
       ""},
      {u8(u8"［＃ここから255字下げ］\nあ\n［＃ここで字下げ終わり］"), u8(u8"\n\n［＃ここから255字下げ］\n\nあ") + close_indent,
       ""},
      {u8(u8"［＃ここから0字下げ］\nあ\n［＃ここで字下げ終わり］"), u8(u8"\n\n［＃ここから0字下げ］\n\nあ") + close_indent, ""},
      {u8(u8"［＃ここから字下げ］\nあ\n［＃ここで字下げ終わり］"), u8(u8"\n\n［＃ここから字下げ］\n\nあ") + close_indent, ""},
      {u8(u8"［＃ここから１字下げ］\nあ\n［＃ここで字下げ終わり］"), u8(u8"\n\n［＃ここから字下げ］\n\nあ") + close_indent, ""},
      // end-aligned blocks
      {u8(u8"［＃ここから地から2字上げ］\nあ\n［＃ここで地付き終わり］"),
       u8(u8"\n\n［＃ここから地から2字上げ］\n\nあ") + close_align, ""},
      {u8(u8"［＃ここから地から２０字上げ］\nあ\n［＃ここで地付き終わり］"),
       u8(u8"\n\n［＃ここから地から20字上げ］\n\nあ") + close_align, ""},
      {u8(u8"［＃ここから地付き］\nあ\n［＃ここで地付き終わり］"), u8(u8"\n\n［＃ここから地付き］\n\nあ") + close_align, ""},
      {u8(u8"［＃ここから地から０字上げ］\nあ\n［＃ここで地付き終わり］"), u8(u8"\n\n［＃ここから地付き］\n\nあ") + close_align,
       ""},
      // nested blocks keep each its own amount
      {u8(u8"［＃ここから２字下げ］\n［＃ここから地から３字上げ］\nあ\n［＃ここで地付き終わり］\n［＃ここで字下げ終わり］"),
       u8(u8"\n\n［＃ここから2字下げ］\n\n［＃ここから地から3字上げ］\n\nあ\n\n［＃ここで地付き終わり］") + close_indent, ""},
      // single lines
      {u8(u8"［＃3字下げ］あ"), "", ""},
      {u8(u8"［＃１字下げ］あ"), u8(u8"［＃1字下げ］あ"), ""},
      {u8(u8"あ［＃地から１字上げ］"), u8(u8"あ［＃地から1字上げ］"), ""},
      {u8(u8"あ［＃地付き］"), "", ""},
      // the wider vocabulary's forms, kept as written in either reading
      {u8(u8"［＃ここから２字下げ、折り返して３字下げ］\nあ\n［＃ここで字下げ終わり］"),
       u8(u8"［＃ここから２字下げ、折り返して３字下げ］\nあ") + close_indent, ""},
      {u8(u8"［＃ここから改行天付き、折り返して２字下げ］\nあ\n［＃ここで字下げ終わり］"),
       u8(u8"［＃ここから改行天付き、折り返して２字下げ］\nあ") + close_indent, ""},
      {u8(u8"［＃１字下げ、折り返して２字下げ］あ"), "", ""},
      {u8(u8"［＃改行天付き、折り返して１字下げ］あ"), "", ""},
      {u8(u8"［＃天から３字下げ］あ"), "", ""},
      {u8(u8"［＃ここから２０字詰め］\nあ\n［＃ここで字詰め終わり］"), "", ""},
      {u8(u8"［＃ここから２字下げ、３０字詰め］\nあ\n［＃ここで字詰め終わり］"), "", ""},
      {u8(u8"［＃２段階大きな文字］あ［＃大きな文字終わり］"), "", ""},
      {u8(u8"あ［＃「あ」は１段階小さな文字］"), "", ""},
      {u8(u8"［＃ここから３段階大きな文字］\nあ\n［＃ここで大きな文字終わり］"), "", ""},
      {u8(u8"［＃ここから１段階小さな文字］\nあ\n［＃ここで小さな文字終わり］"), "", ""},
      {u8(u8"［＃写真（a.jpg、横480×縦418）入る］"), "", u8(u8"\n\n［＃写真（a.jpg、横480×縦418）入る］\n\n")},
  };
  for (const Row& r : rows) {
    for (const bool lenient : {false, true}) {
      const ParseOptions mode = lenient ? ParseOptions::lenient() : ParseOptions{};
      const std::string& strict = r.strict.empty() ? r.src : r.strict;
      const std::string& expected = lenient && !r.lenient.empty() ? r.lenient : strict;
      Parsed original(r.src, mode);
      const std::string notation = render::serialize(original.doc);
      EXPECT_EQ(notation, expected) << r.src << (lenient ? " (lenient)" : " (strict)");
      Parsed again(notation, mode);
      EXPECT_EQ(render::render_html(again.doc), render::render_html(original.doc))
          << r.src << (lenient ? " (lenient)" : " (strict)");
    }
  }
}

// Whether a parse holds a construct whose source has three line feeds in a
// row (an annotation kept verbatim across lines, a double ruby's content):
// the writer caps every run of line feeds at two, and the HTML shows the
// construct's text with its line feeds, so such a text does not read back to
// the same HTML though no parameter of any form is lost.
bool holds_three_line_feeds_in_a_construct(const Parsed& p) {
  const std::string_view text = p.sanitized();
  return std::any_of(p.doc.source_nodes.begin(), p.doc.source_nodes.end(), [&](const SourceNode& n) {
    return n.span.start <= n.span.end && n.span.end <= text.size() &&
           text.substr(n.span.start, n.span.len()).find("\n\n\n") != std::string_view::npos;
  });
}

// The pieces random texts are made of: the marks alone, and whole forms of
// the grammar and of the wider vocabulary, amounts among them in every
// spelling and size the grammar reads, and some it does not. No quoted-target
// form has several quotations (［＃「A」「B」に傍点］): its node keeps the
// targets joined (A、B for emphasis, AB for a heading hint) and the writer
// writes them as one quotation, which the text read back need not hold.
const std::vector<std::string>& round_trip_pieces() {
  static const std::vector<std::string> pieces = [] {
    std::vector<std::string> out;
    for (const char8_t* p : {
             u8"｜", u8"《", u8"》", u8"《《", u8"》》", u8"［＃", u8"］", u8"※", u8"〔", u8"〕", u8"「", u8"」", u8"、",
             u8"\n", u8"\n\n", u8"漢字", u8"かな", u8"カタカナ", u8"e'", u8"a`", u8"12", u8"𠀋", u8"底本：",
             u8"----------\n",
             // indents and end alignment, blocks and single lines
             u8"［＃ここから字下げ］\n", u8"［＃ここから１字下げ］\n", u8"［＃ここから２字下げ］\n", u8"［＃ここから3字下げ］\n",
             u8"［＃ここから１０字下げ］\n", u8"［＃ここから0字下げ］\n", u8"［＃ここから255字下げ］\n",
             u8"［＃ここから256字下げ］\n", u8"［＃ここで字下げ終わり］\n", u8"［＃ここから地付き］\n",
             u8"［＃ここから地から２字上げ］\n", u8"［＃ここから地から1字上げ］\n", u8"［＃ここから地から０字上げ］\n",
             u8"［＃ここで地付き終わり］\n", u8"［＃ここから２字下げ］", u8"［＃ここで字下げ終わり］",
             u8"［＃字下げ］", u8"［＃１字下げ］", u8"［＃３字下げ］", u8"［＃12字下げ］", u8"［＃0字下げ］", u8"［＃地付き］",
             u8"［＃地から１字上げ］", u8"［＃地から３字上げ］\n", u8"［＃地から0字上げ］",
             // the grammar's other forms
             u8"［＃改ページ］", u8"［＃改丁］", u8"［＃改段］", u8"［＃改見開き］", u8"［＃「漢字」に傍点］",
             u8"［＃「かな」の左に傍線］", u8"［＃「漢字、かな」に丸傍点］", u8"［＃「12」は縦中横］", u8"［＃「かな」は大見出し］",
             u8"［＃大見出し］", u8"［＃大見出し終わり］", u8"［＃中見出し］第一［＃中見出し終わり］\n",
             u8"［＃ここから小見出し］\n", u8"［＃ここで小見出し終わり］\n", u8"※［＃「木＋吉」、第3水準1-85-87］",
             u8"※［＃「丸1」、U+2460］", u8"※［＃「口＋世」］", u8"※［＃「木＋怱」、第3水準1-85-87］《たら》",
             u8"［＃挿絵（fig1.png）入る］", u8"［＃割り注］", u8"［＃割り注終わり］", u8"［＃罫囲み］", u8"［＃罫囲み終わり］",
             u8"［＃縦中横］", u8"［＃縦中横終わり］", u8"［＃レ］", u8"［＃一レ］", u8"［＃二］", u8"［＃（ト）］",
             u8"［＃ここに注記］",
             // the wider vocabulary
             u8"［＃太字］", u8"［＃太字終わり］", u8"［＃「漢字」は太字］", u8"［＃ここから太字］\n", u8"［＃ここで太字終わり］\n",
             u8"［＃「かな」は斜体］", u8"［＃ゴシック体］", u8"［＃ゴシック体終わり］", u8"［＃２段階大きな文字］",
             u8"［＃大きな文字終わり］", u8"［＃「漢字」は１段階小さな文字］", u8"［＃ここから１段階小さな文字］\n",
             u8"［＃ここで小さな文字終わり］\n", u8"［＃ここから3段階大きな文字］\n", u8"［＃ここで大きな文字終わり］\n",
             u8"［＃上付き小文字］", u8"［＃上付き小文字終わり］", u8"［＃「かな」は行右小書き］", u8"［＃「漢字」は横組み］",
             u8"［＃ここから横組み］\n", u8"［＃ここで横組み終わり］\n", u8"［＃「12」は縦中横、行右小書き］", u8"［＃傍点］",
             u8"［＃傍点終わり］", u8"［＃左に傍線］", u8"［＃左に傍線終わり］", u8"［＃×傍点］", u8"［＃×傍点終わり］",
             u8"［＃「漢字」は罫囲み］", u8"［＃ここから罫囲み］\n", u8"［＃ここで罫囲み終わり］\n", u8"［＃ここから割り注］",
             u8"［＃ここで割り注終わり］", u8"［＃「かな」は同行中見出し］", u8"［＃窓小見出し］", u8"［＃窓小見出し終わり］",
             u8"［＃ここから２字下げ、折り返して３字下げ］\n", u8"［＃ここから改行天付き、折り返して２字下げ］\n",
             u8"［＃１字下げ、折り返して２字下げ］", u8"［＃改行天付き、折り返して1字下げ］", u8"［＃天から３字下げ］",
             u8"［＃ここから２０字詰め］\n", u8"［＃ここから２字下げ、30字詰め］\n", u8"［＃ここで字詰め終わり］\n",
             u8"［＃「漢字」に「かんじ」の注記］", u8"［＃「かな」の左に「カナ」の傍記］", u8"［＃「漢字」に「かんじ」のルビ］",
             u8"［＃注記付き］", u8"［＃「ちゅう」の注記付き終わり］", u8"［＃「漢字」はキャプション］", u8"［＃キャプション］",
             u8"［＃キャプション終わり］", u8"［＃ページの左右中央］", u8"［＃「漢字」は底本では「かんじ」］",
             u8"［＃「かな」はママ］", u8"［＃「漢字」は底本では欠落］", u8"［＃「漢字」はローマ数字1］",
             u8"［＃ルビの「かな」は底本では「かんな」］", u8"［＃本文終わり］",
             u8"［＃「漢字」は底本では「漢子」と誤記］", u8"［＃「漢字」は初出では「かんじ」］",
             u8"［＃「漢字」は、『本』では「かんじ」］", u8"［＃「かな」に「ママ」注記］", u8"［＃ルビは「かな」にかかる］", u8"［＃写真（a.jpg、横480×縦418）入る］",
             u8"［＃「説明」のキャプション付きの図（b.png）入る］"}) {
      out.push_back(u8(p));
    }
    return out;
  }();
  return pieces;
}

// The notation written back reads to the same HTML as the text it was
// written from: on the samples and on random texts of notation pieces, in
// strict and in lenient reading.
TEST(RoundTrip, SerializedNotationReadsBackToTheSameHtml) {
  std::vector<std::string> texts;
  for (const char* sample : {"sample.txt", "every-construct.txt"}) {
    texts.push_back(test::slurp(std::string(KIRUNE_SAMPLES_DIR) + "/" + sample));
    ASSERT_FALSE(texts.back().empty()) << sample;
  }
  const std::size_t samples = texts.size();
  const std::vector<std::string>& pieces = round_trip_pieces();
  std::mt19937 rng(20261218);
  for (int r = 0; r < 400; ++r) {
    std::string s;
    const std::size_t count = 1 + rng() % 120;
    for (std::size_t i = 0; i < count; ++i) s += pieces[rng() % pieces.size()];
    texts.push_back(s);
  }
  for (const bool lenient : {false, true}) {
    const ParseOptions mode = lenient ? ParseOptions::lenient() : ParseOptions{};
    std::size_t compared = 0;
    for (std::size_t t = 0; t < texts.size(); ++t) {
      Parsed original(texts[t], mode);
      if (t >= samples && holds_three_line_feeds_in_a_construct(original)) continue;
      const std::string notation = render::serialize(original.doc);
      Parsed again(notation, mode);
      ++compared;
      ASSERT_EQ(render::render_html(again.doc), render::render_html(original.doc))
          << (lenient ? "lenient: " : "strict: ") << texts[t] << "\n--- written back as ---\n" << notation;
    }
    // The exclusions above stay rare.
    EXPECT_GT(compared, texts.size() * 9 / 10) << (lenient ? "lenient" : "strict");
  }
}

}  // namespace
}  // namespace kirune::parse
