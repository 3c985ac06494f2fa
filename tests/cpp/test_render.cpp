// HTML and notation forms of every node kind, and the HTML driver's paragraph
// rules, on parses built by hand through the normalized-text writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "doc_builder.h"
#include "kirune/render/html.h"
#include "kirune/render/node_html.h"
#include "kirune/render/notation.h"
#include "kirune/parse/parser.h"
#include "support.h"

namespace kirune::render {
namespace {

using core::ContainerKind;
using core::NodeKind;
using syntax::Content;
using syntax::NodeRef;
using syntax::Segment;
using test::DocBuilder;
using test::u8;

// Makes a node that carries only its kind and one number, with no record behind it. The amount is
// a single byte, so 255 is the largest value the table below can try. Despite the name, a
// page_break made here is a block node and is rendered outside any paragraph.
NodeRef inline_ref(NodeKind kind, std::uint8_t amount = 0) { return NodeRef::without_record(kind, amount); }

// One node with the two strings it must produce. The html field leaves out the p element that a
// document puts around an inline node, and the notation field leaves out the empty lines around a
// block node, so the same row serves for the node alone and for the node inside a document.
struct FormCase {
  std::string name;
  NodeRef node;
  std::string html;      // the element alone
  std::string notation;  // the form alone
};

// Keeps the builder as a member because the nodes in the table refer to records made in its
// context. The context therefore lives through the whole test body, even where a node is placed
// into a second builder's document.
class Forms : public ::testing::Test {
 protected:
  DocBuilder b;
  const syntax::ParseContext& ctx() { return b.ctx(); }

  // A null ref means that the gaiji has no reference, and it is passed on as a null pointer rather
  // than as an empty view. The null check comes first because a string_view must not be built from
  // a null char pointer. The view is a local, so the pointer to it is good only during the call.
  const syntax::GaijiNode* gaiji(syntax::GaijiResolution r, std::string_view desc, const char* ref) {
    const std::string_view ref_view = ref ? std::string_view(ref) : std::string_view();
    return syntax::build_gaiji(ctx(), r, desc, ref ? &ref_view : nullptr);
  }
  static syntax::GaijiResolution one(char32_t cp) { return syntax::GaijiResolution::one(cp); }
  // Turns a list of text, gaiji and annotation pieces into one content value, for readings and
  // targets that b.plain cannot express.
  Content segments(std::vector<Segment> s) { return syntax::build_content(ctx(), s); }

  // Builds the table anew on each call, in the fixture's own context, so both tests below start
  // from fresh nodes with equal content.
  std::vector<FormCase> cases() {
    // A resolution of two code points, a kana and a combining mark that together show as one
    // character. The HTML must list both in data-codepoint, as "U+304B U+309A".
    const syntax::GaijiResolution ka_maru = syntax::GaijiResolution::pair(0x304B, 0x309A);
    // An empty resolution: the HTML then shows the description as the text and puts it in
    // data-description, with no data-codepoint. The temporary behind c_str() lives until the end
    // of the full expression, so it outlasts the call.
    const auto* unresolved = gaiji({}, u8(u8"木＋吉"), u8(u8"第3水準1-85-54").c_str());
    // The less-than sign has to be escaped twice in HTML, in the attribute and in the text, but
    // stays raw in the notation. Without a reference the notation also drops the comma after the
    // closing quote.
    const auto* no_ref = gaiji({}, "a<b", nullptr);
    // This code point needs five hex digits and four UTF-8 bytes. Its counterpart is the U+00E9
    // row, where the number is padded to four digits.
    const auto* big = gaiji(one(0x20B9F), u8(u8"口＋七"), u8(u8"第4水準2-4-5").c_str());
    const auto* seq = gaiji(ka_maru, u8(u8"か゚"), u8(u8"第3水準1-4-87").c_str());
    const auto* note = syntax::build_annotation(ctx(), u8(u8"［＃注］"), syntax::AnnotationKind::Verbatim);
    // The warichu marks are annotations in the tree, but the HTML treats them as the two ends of
    // one span instead of hidden text.
    const auto* wopen = syntax::build_annotation(ctx(), u8(u8"［＃割り注］"), syntax::AnnotationKind::WarichuOpen);
    const auto* wclose = syntax::build_annotation(ctx(), u8(u8"［＃割り注終わり］"), syntax::AnnotationKind::WarichuClose);
    // Holds the comma at which a segmented bouten target is split. As plain content the target is
    // quoted whole, 「A、B」. As a text segment with a further comma and a gaiji after it, it becomes
    // 「A」「B」, and the gaiji adds no quoted name of its own. A target that is only a gaiji leaves
    // empty quotes.
    const std::string ab = u8(u8"A、B");

    // Flags and amounts choose between forms here. The adjacent flag makes the notation write the
    // target in front of the bracket as well: 12 gives 12［＃「12」は縦中横］, and without the flag only
    // the bracket is written. An align_end of 0 is 地付き and has no numbered class, while 3 is
    // 地から3字上げ; an indent of 0 keeps its number. A ruby is written with ｜ whether or not its base
    // was explicit. Kinds without an element give an HTML comment, and a container as a lone node
    // gives only its opening div.
    return {
        {"ruby", syntax::build_ruby(ctx(), b.plain(u8(u8"漢")), b.plain(u8(u8"かん")), false),
         u8(u8"<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby>"), u8(u8"｜漢《かん》")},
        {"ruby with segments",
         syntax::build_ruby(ctx(), b.plain("A&"),
                            segments({Segment::of_text(ctx().interner->intern("x")), Segment::of_gaiji(big),
                                      Segment::of_annotation(note)}),
                            true),
         u8(u8"<ruby>A&amp;<rp>(</rp><rt>x<span class=\"kirune-gaiji\" data-codepoint=\"U+20B9F\">𠮟</span>"
            u8"<span class=\"kirune-annotation\" hidden>［＃注］</span></rt><rp>)</rp></ruby>"),
         u8(u8"｜A&《x※［＃「口＋七」、第4水準2-4-5］［＃注］》")},
        {"bouten left", syntax::build_bouten(ctx(), syntax::BoutenStyle::WhiteSesame, b.plain("X"), true, false),
         "<em class=\"kirune-bouten kirune-bouten-white-sesame kirune-bouten-left\">X</em>",
         u8(u8"［＃「X」の左に白ゴマ傍点］")},
        {"bouten adjacent", syntax::build_bouten(ctx(), syntax::BoutenStyle::Goma, b.plain(ab), false, true),
         "<em class=\"kirune-bouten kirune-bouten-goma kirune-bouten-right\">" + ab + "</em>",
         ab + u8(u8"［＃「A、B」に傍点］")},
        {"bouten segments",
         syntax::build_bouten(ctx(), syntax::BoutenStyle::DoubleUnderLine,
                              segments({Segment::of_text(ctx().interner->intern(ab + u8(u8"、"))),
                                        Segment::of_gaiji(unresolved)}),
                              false, false),
         "<em class=\"kirune-bouten kirune-bouten-double-under-line kirune-bouten-right\">" + ab +
             u8(u8"、<span class=\"kirune-gaiji\" data-description=\"木＋吉\">木＋吉</span></em>"),
         u8(u8"［＃「A」「B」に二重傍線］")},
        {"bouten gaiji only adjacent",
         syntax::build_bouten(ctx(), syntax::BoutenStyle::Janome, segments({Segment::of_gaiji(unresolved)}), false, true),
         u8(u8"<em class=\"kirune-bouten kirune-bouten-janome kirune-bouten-right\"><span class=\"kirune-gaiji\" "
            u8"data-description=\"木＋吉\">木＋吉</span></em>"),
         u8(u8"木＋吉［＃「」に蛇の目傍点］")},
        {"tcy adjacent", syntax::build_tate_chu_yoko(ctx(), b.plain("12"), true),
         "<span class=\"kirune-tcy\">12</span>", u8(u8"12［＃「12」は縦中横］")},
        {"tcy", syntax::build_tate_chu_yoko(ctx(), b.plain("!?"), false),
         "<span class=\"kirune-tcy\">!?</span>", u8(u8"［＃「!?」は縦中横］")},
        {"gaiji unresolved", NodeRef::of(unresolved),
         u8(u8"<span class=\"kirune-gaiji\" data-description=\"木＋吉\">木＋吉</span>"),
         u8(u8"※［＃「木＋吉」、第3水準1-85-54］")},
        {"gaiji escaped, no reference", NodeRef::of(no_ref),
         "<span class=\"kirune-gaiji\" data-description=\"a&lt;b\">a&lt;b</span>", u8(u8"※［＃「a<b」］")},
        {"gaiji beyond the BMP", NodeRef::of(big),
         u8(u8"<span class=\"kirune-gaiji\" data-codepoint=\"U+20B9F\">𠮟</span>"),
         u8(u8"※［＃「口＋七」、第4水準2-4-5］")},
        {"gaiji sequence", NodeRef::of(seq),
         u8(u8"<span class=\"kirune-gaiji\" data-codepoint=\"U+304B U+309A\">か゚</span>"),
         u8(u8"※［＃「か゚」、第3水準1-4-87］")},
        {"gaiji small code point", NodeRef::of(gaiji(one(0xE9), "e'", nullptr)),
         u8(u8"<span class=\"kirune-gaiji\" data-codepoint=\"U+00E9\">é</span>"), u8(u8"※［＃「e'」］")},
        {"indent 2", inline_ref(NodeKind::indent, 2),
         "<span class=\"kirune-indent kirune-indent-2\" data-amount=\"2\"></span>", u8(u8"［＃2字下げ］")},
        {"indent 1", inline_ref(NodeKind::indent, 1),
         "<span class=\"kirune-indent kirune-indent-1\" data-amount=\"1\"></span>", u8(u8"［＃1字下げ］")},
        {"indent 0", inline_ref(NodeKind::indent, 0),
         "<span class=\"kirune-indent kirune-indent-0\" data-amount=\"0\"></span>", u8(u8"［＃0字下げ］")},
        {"indent 255", inline_ref(NodeKind::indent, 255),
         "<span class=\"kirune-indent kirune-indent-255\" data-amount=\"255\"></span>", u8(u8"［＃255字下げ］")},
        {"align end 0", inline_ref(NodeKind::align_end, 0),
         "<span class=\"kirune-align-end\" data-offset=\"0\"></span>", u8(u8"［＃地付き］")},
        {"align end 3", inline_ref(NodeKind::align_end, 3),
         "<span class=\"kirune-align-end kirune-align-end-3\" data-offset=\"3\"></span>", u8(u8"［＃地から3字上げ］")},
        {"warichu", inline_ref(NodeKind::warichu), "<!-- kirune_warichu -->",
         "<!-- unsupported-kirune: kirune_warichu -->"},
        {"keigakomi", inline_ref(NodeKind::keigakomi), "<!-- kirune_keigakomi -->",
         "<!-- unsupported-kirune: kirune_keigakomi -->"},
        {"page break", inline_ref(NodeKind::page_break), "<div class=\"kirune-page-break\"></div>", u8(u8"［＃改ページ］")},
        {"section break choho", NodeRef::section_break(syntax::SectionBreakKind::Choho),
         "<div class=\"kirune-section-break kirune-section-break-choho\"></div>", u8(u8"［＃改丁］")},
        {"section break dan", NodeRef::section_break(syntax::SectionBreakKind::Dan),
         "<div class=\"kirune-section-break kirune-section-break-dan\"></div>", u8(u8"［＃改段］")},
        {"section break spread", NodeRef::section_break(syntax::SectionBreakKind::Spread),
         "<div class=\"kirune-section-break kirune-section-break-spread\"></div>", u8(u8"［＃改見開き］")},
        {"heading", inline_ref(NodeKind::heading), "<!-- kirune_heading -->",
         "<!-- unsupported-kirune: kirune_heading -->"},
        {"heading hint 1", syntax::build_heading_hint(ctx(), syntax::HeadingLevel::Large, u8(u8"序")),
         "<!-- kirune_heading_hint -->", u8(u8"［＃「序」は大見出し］")},
        {"heading hint 2", syntax::build_heading_hint(ctx(), syntax::HeadingLevel::Medium, u8(u8"序")),
         "<!-- kirune_heading_hint -->", u8(u8"［＃「序」は中見出し］")},
        {"heading hint 3", syntax::build_heading_hint(ctx(), syntax::HeadingLevel::Small, u8(u8"序")),
         "<!-- kirune_heading_hint -->", u8(u8"［＃「序」は小見出し］")},
        {"sashie", syntax::build_sashie(ctx(), "fig1.png", Content::none()), "<!-- kirune_sashie -->",
         u8(u8"［＃挿絵（fig1.png）入る］")},
        {"kaeriten", syntax::build_kaeriten(ctx(), u8(u8"一レ")), u8(u8"<sup class=\"kirune-kaeriten\">一レ</sup>"),
         u8(u8"［＃一レ］")},
        {"kaeriten escaped", syntax::build_kaeriten(ctx(), "'"), "<sup class=\"kirune-kaeriten\">&#x27;</sup>",
         u8(u8"［＃'］")},
        {"annotation", NodeRef::of(syntax::build_annotation(ctx(), u8(u8"［＃\"a\"<b>&］"), syntax::AnnotationKind::Verbatim)),
         u8(u8"<span class=\"kirune-annotation\" hidden>［＃&quot;a&quot;&lt;b&gt;&amp;］</span>"),
         u8(u8"［＃\"a\"<b>&］")},
        // On their own, a warichu opener is closed right away and a closer
        // with nothing open writes nothing: the markup stays balanced.
        {"warichu opener", NodeRef::of(wopen), "<span class=\"kirune-warichu\"></span>",
         u8(u8"［＃割り注］")},
        {"warichu closer", NodeRef::of(wclose), "", u8(u8"［＃割り注終わり］")},
        {"double ruby", syntax::build_double_ruby(ctx(), b.plain(u8(u8"大切"))),
         u8(u8"<span class=\"kirune-double-ruby\">≪大切≫</span>"), u8(u8"《《大切》》")},
        {"container node indent", NodeRef::container(ContainerKind::Indent, 3),
         "<div class=\"kirune-container kirune-container-indent kirune-container-indent-3\" data-amount=\"3\">",
         "<!-- unsupported-kirune: kirune_container -->"},
        {"container node warichu", NodeRef::container(ContainerKind::Warichu, 0),
         "<div class=\"kirune-container kirune-container-warichu\">", "<!-- unsupported-kirune: kirune_container -->"},
        {"container node keigakomi", NodeRef::container(ContainerKind::Keigakomi, 0),
         "<div class=\"kirune-container kirune-container-keigakomi\">",
         "<!-- unsupported-kirune: kirune_container -->"},
        {"container node align end", NodeRef::container(ContainerKind::AlignEnd, 2),
         "<div class=\"kirune-container kirune-container-align-end\" data-offset=\"2\">",
         "<!-- unsupported-kirune: kirune_container -->"},
    };
  }
};

// Calls the two node-level functions directly, with no document around the node, so paragraph
// rules and line breaks play no part in the result.
TEST_F(Forms, EveryNodeKindHasItsElementAndNotation) {
  for (const FormCase& c : cases()) {
    // A new string for each case, so that the output of one node cannot run into the comparison of
    // the next.
    std::string html;
    render_node(c.node, html, kirune::render::Markup::html);
    EXPECT_EQ(html, c.html) << c.name;
    // No expected notation in the table holds a line feed, so the cap of this writer does not
    // affect the comparison.
    NewlineCappedWriter w(16);
    serialize_node(c.node, w);
    EXPECT_EQ(w.take(), c.notation) << c.name;
  }
}

// Puts each node alone into a document and checks what the drivers add around it. An inline node
// gets a paragraph even if it writes nothing: a lone warichu closer gives an empty p element.
TEST_F(Forms, InlineAndBlockNodesInsideADocument) {
  for (const FormCase& c : cases()) {
    // A container needs an opening and a closing end, which the builder's container call supplies.
    // As a plain node it would be an opening div without a partner, so the driver tests below
    // cover it.
    if (c.node.kind == NodeKind::container) continue;
    DocBuilder doc;
    // The record behind the node stays in the fixture's context while the sentinel and its
    // registry entry go into this new document.
    doc.node(c.node);
    const parse::ParsedDocument parsed = doc.build();
    if (c.node.is_block()) {
      // No line feed follows a block that ends the document. The driver writes one after a block
      // only when more output comes, as the "two blocks" row further down shows.
      EXPECT_EQ(render_html(parsed), c.html) << c.name;
      // The notation puts an empty line on both sides of a block, and keeps it even at the very
      // start and end of the text.
      EXPECT_EQ(serialize(parsed), "\n\n" + c.notation + "\n\n") << c.name;
    } else {
      EXPECT_EQ(render_html(parsed), "<p>" + c.html + "</p>\n") << c.name;
      EXPECT_EQ(serialize(parsed), c.notation) << c.name;
    }
  }
}

// Compares the fast escape with the plain one, which serves as the reference, on inputs chosen by
// where the special characters stand.
TEST(Escape, FastAndSimpleFormsAgree) {
  // Covers no specials, only specials, multibyte text between specials, and long runs. The last
  // two literals place a single special late, at index 70 and at index 63, so a search that works
  // in blocks has to find it near a block's edge.
  std::vector<std::string> inputs = {"", "plain", "<&>", "a'b\"c", "\"\"''<<>>&&", u8(u8"漢<字>&'\"か"),
                                std::string(100, '<') + "x" + std::string(40, '\''),
                                std::string(70, 'a') + "\"", std::string(63, 'a') + "&"};
  std::string mixed;  // long enough for the block search, specials at every distance
  // Filler lengths run from 0 to 8 and the specials repeat every 5 steps. As 9 and 5 share no
  // factor, the 40 steps give 40 different pairs: i = 12 writes three x and then an ampersand. The
  // result is 310 bytes long.
  for (int i = 0; i < 40; ++i) mixed += u8(u8"本") + std::string(static_cast<std::size_t>(i % 9), 'x') + "<>&\"'"[i % 5];
  inputs.push_back(mixed);
  for (const std::string& in : inputs) {
    std::string fast, simple;
    escape_text(in, fast);
    escape_text_simple(in, simple);
    EXPECT_EQ(fast, simple) << in;
  }
  // Agreement alone would also hold if both functions made the same mistake, so the exact entity
  // of each of the five specials is pinned once here.
  std::string out;
  escape_text("<&>'\"", out);
  EXPECT_EQ(out, "&lt;&amp;&gt;&#x27;&quot;");
}

// States the driver's rules for line feeds. One between two texts is a line break, and two or more
// end the paragraph. Line feeds at the start, at the end or next to a block write nothing.
TEST(HtmlDriver, ParagraphsBreaksAndBlocks) {
  // Some of the row builders capture this by reference, so it has to be declared before the table
  // and live as long as it does.
  const NodeRef page = inline_ref(NodeKind::page_break);
  struct Row {
    std::string name;
    // The content is given as a function so that it runs on a builder of its own when the row is
    // checked.
    std::function<void(DocBuilder&)> build;
    std::string html;
  };
  // Line endings differ by construct: each paragraph brings its own final line feed, while a block
  // or a container tag gets one only when something follows. That is why the "text" row ends in a
  // line feed and the "two blocks" row does not.
  const Row rows[] = {
      {"empty", [](DocBuilder&) {}, ""},
      {"text", [](DocBuilder& d) { d.text("abc"); }, "<p>abc</p>\n"},
      {"line break", [](DocBuilder& d) { d.text("a").lf().text("b"); }, "<p>a<br />\nb</p>\n"},
      {"paragraphs", [](DocBuilder& d) { d.text("a").lf().lf().text("b"); }, "<p>a</p>\n<p>b</p>\n"},
      {"final lf", [](DocBuilder& d) { d.text("a").lf(); }, "<p>a</p>\n"},
      {"leading lfs", [](DocBuilder& d) { d.lf().lf().text("a"); }, "<p>a</p>\n"},
      {"three lfs", [](DocBuilder& d) { d.text("a").lf().lf().lf().text("b"); }, "<p>a</p>\n<p>b</p>\n"},
      {"page break", [&](DocBuilder& d) { d.text("a").lf().node(page).lf().text("b"); },
       "<p>a</p>\n<div class=\"kirune-page-break\"></div>\n<p>b</p>\n"},
      {"two blocks", [&](DocBuilder& d) { d.node(page).node(page); },
       "<div class=\"kirune-page-break\"></div>\n<div class=\"kirune-page-break\"></div>"},
      {"container", [](DocBuilder& d) {
         // The closing end carries 0 although the container was opened with 2: the closing tag is
         // the same for any amount, so only the opening one shows in the HTML.
         d.container(true, ContainerKind::Indent, 2).text("a").container(false, ContainerKind::Indent, 0);
       },
       "<div class=\"kirune-container kirune-container-indent kirune-container-indent-2\" data-amount=\"2\">\n"
       "<p>a</p>\n</div>"},
      {"align end container", [](DocBuilder& d) {
         // With nothing inside, no paragraph is opened between the two tags. The offset of 0 is
         // still written as data-offset.
         d.container(true, ContainerKind::AlignEnd, 0).container(false, ContainerKind::AlignEnd, 0).text("z");
       },
       "<div class=\"kirune-container kirune-container-align-end\" data-offset=\"0\">\n</div>\n<p>z</p>\n"},
      // Containers stay balanced: a stray close is dropped, an open without a
      // close is closed at the end.
      {"close without open", [](DocBuilder& d) { d.text("a").container(false, ContainerKind::Keigakomi, 0).text("b"); },
       "<p>a</p>\n<p>b</p>\n"},
      {"open without close", [](DocBuilder& d) { d.container(true, ContainerKind::Keigakomi, 0).text("a"); },
       "<div class=\"kirune-container kirune-container-keigakomi\">\n<p>a</p>\n</div>"},
      {"escaped", [](DocBuilder& d) { d.text("<&>'"); }, "<p>&lt;&amp;&gt;&#x27;</p>\n"},
      {"other private use", [](DocBuilder& d) { d.text(u8(u8"a\uE000\uE005b")); }, u8(u8"<p>a\uE000\uE005b</p>\n")},
      // Escapes right before and after line feeds, blocks and other 0xEE bytes.
      {"escapes next to breaks", [&](DocBuilder& d) {
         // U+E000 is the bytes EE 80 80 and the inline sentinel U+E001 is EE 80 81, so the lead
         // byte alone does not tell them apart. The ampersand before it and the less-than sign
         // after it must both still be escaped, and the two line feeds before the page break must
         // not leave an empty paragraph.
         d.text("'").lf().text(u8(u8"&\uE000<")).lf().lf().node(page).text(">\"");
       },
       u8(u8"<p>&#x27;<br />\n&amp;\uE000&lt;</p>\n<div class=\"kirune-page-break\"></div>\n<p>&gt;&quot;</p>\n")},
  };
  for (const Row& r : rows) {
    DocBuilder d;
    r.build(d);
    EXPECT_EQ(render_html(d.build()), r.html) << r.name;
  }
}

// Parses real source, because the two marks may stand in different lines, paragraphs or ruby
// readings. A span lives at most as long as the paragraph or the reading it was opened in.
TEST(HtmlDriver, WarichuSpansStayBalanced) {
  struct Row {
    std::string src, html;
  };
  // The first row keeps the span open over a line break. In the second the paragraph's end closes
  // it, so the closer in the next paragraph finds nothing open and writes nothing. In the last the
  // span ends with the reading, and the closer after です is dropped in the same way.
  const Row rows[] = {
      {u8(u8"a［＃割り注］b\nc［＃割り注終わり］d"), "<p>a<span class=\"kirune-warichu\">b<br />\nc</span>d</p>\n"},
      {u8(u8"a［＃割り注］b\n\nc［＃割り注終わり］d"), "<p>a<span class=\"kirune-warichu\">b</span></p>\n<p>cd</p>\n"},
      {u8(u8"a［＃割り注終わり］b"), "<p>ab</p>\n"},
      {u8(u8"漢《か［＃割り注］な》です［＃割り注終わり］"),
       u8(u8"<p><ruby>漢<rp>(</rp><rt>か<span class=\"kirune-warichu\">な</span></rt><rp>)</rp></ruby>です</p>\n")},
  };
  for (const Row& r : rows) {
    test::Parsed p(r.src);
    EXPECT_EQ(render_html(p.doc), r.html) << r.src;
  }
}

TEST(HtmlDriver, InlineNodeInsideText) {
  DocBuilder d;
  // The ruby is made in the context of the builder that receives it. The expected result has one
  // paragraph, since an inline node splits the text run but not the paragraph.
  d.text("x").node(syntax::build_ruby(d.ctx(), d.plain(u8(u8"漢")), d.plain(u8(u8"かん")), false)).text("y");
  EXPECT_EQ(render_html(d.build()), u8(u8"<p>x<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby>y</p>\n"));
}

// The chunked writer hands the sink the bytes the whole-string writer gives,
// at every chunk size: a chunk boundary may fall inside a paragraph, an
// element, an escape or a run of text longer than the chunk. The buffer never
// grows far past a chunk, and a long run goes to the sink on its own.
TEST(HtmlDriver, ChunkedOutputIsTheWholeOutput) {
  // Keeps every write as a separate entry, so the test can see where the output was cut and not
  // just what it adds up to.
  class Parts final : public Sink {
   public:
    // Copies the bytes, since the view may point into the buffer that the driver goes on to reuse.
    void write(std::string_view bytes) override { parts.emplace_back(bytes); }
    std::vector<std::string> parts;
  };
  // Longer than most of the chunk sizes tried and equal to one of them, which makes the boundary
  // between buffered and direct writing visible.
  const std::string long_run(3000, 'x');
  const std::string src =
      u8(u8"［＃ここから２字下げ］\n漢《かん》と<&>\"'\na［＃割り注］b\nc［＃割り注終わり］d\n\n") + long_run +
      u8(u8"\n［＃改ページ］\n｜吾輩《わがはい》は猫である。\n［＃ここで字下げ終わり］\n「あ");
  test::Parsed p(src);
  const std::string whole = render_html(p.doc);
  // 2999 and 3000 sit right at the length of the long run, and the last size is larger than the
  // whole output.
  for (std::size_t chunk : {1u, 2u, 5u, 64u, 1000u, 2999u, 3000u, 1u << 20}) {
    Parts sink;
    // Starts with unrelated content on purpose. If the driver did not discard it, the joined
    // output would differ from the whole one.
    std::string buffer = "left over";
    render_html(p.doc, buffer, sink, chunk);
    std::string joined;
    for (const std::string& part : sink.parts) joined += part;
    EXPECT_EQ(joined, whole) << chunk;
    // The bound is on capacity, not size, so it also catches growth that was undone later. For a
    // chunk of 64 the second term is 4224 bytes. It is checked after the run and does not depend
    // on how often the sink was called.
    EXPECT_LE(buffer.capacity(), std::max<std::size_t>(whole.size(), 2 * chunk + 4096)) << chunk;
    // The run counts as long from the point where it fills a chunk, so 3000 is included. It must
    // then appear as an entry equal to the run itself, with no tag or neighbouring text attached.
    if (chunk <= 3000) {
      EXPECT_NE(std::find(sink.parts.begin(), sink.parts.end(), long_run), sink.parts.end()) << chunk;
    } else if (chunk == 1u << 20) {
      // Nothing fills a chunk of this size, so the sink is called just once, at the end.
      EXPECT_EQ(sink.parts.size(), 1u);
    }
  }
}

// The fragment written while the text is parsed, from pieces of the
// normalized text down to a line each, is the fragment of the whole parse:
// strict and lenient, at small and large sink chunks, on the samples and on
// texts whose pieces end at awkward places (line feeds alone, one long line,
// blocks and containers left open at a cut, repetition marks, no final line
// feed).
TEST(HtmlStream, PiecesMakeTheWholeFragment) {
  // Beside the short edge cases, the long texts leave a quotation or a container open at the end,
  // and cross references such as 「二行目」に傍点 point back at text that may lie in an earlier part of
  // the line.
  std::vector<std::string> texts = {
      "",
      "\n\n\n\n",
      "a",
      std::string(5000, 'x') + u8(u8"漢《かん》"),
      u8(u8"［＃ここから２字下げ］\n漢《かん》と<&>\n\n\nb［＃割り注］c\nd［＃割り注終わり］e\n［＃改ページ］\n"
         u8"［＃ここから太字］\nあ\n［＃ここで太字終わり］\n［＃５字下げ］見出し\n／＼と／″＼\n\n「あ\n［＃ここから２字下げ］\nい"),
      u8(u8"一行目\n\n二行目［＃「二行目」に傍点］\n［＃地から３字上げ］右\n※［＃「木＋怱」、第3水準1-86-5］\n"),
  };
  for (const char* sample : {"sample.txt", "every-construct.txt"}) {
    texts.push_back(test::slurp(std::string(KIRUNE_SAMPLES_DIR) + "/" + sample));
  }
  for (const std::string& text : texts) {
    // The reference parse and the streamed parse get the same options, so a difference can come
    // only from the streaming.
    for (const ParseOptions leniency : {ParseOptions{}, ParseOptions::lenient()}) {
      test::Parsed whole_parse(text, leniency);
      const std::string whole = render_html(whole_parse.doc);
      for (const std::size_t piece : {1u, 2u, 5u, 64u, 4096u, 1u << 16}) {
        // Seven bytes is shorter than an opening span tag, so flushes have to come in the middle
        // of markup.
        for (const std::size_t chunk : {7u, 1u << 18}) {
          // Declared before the sink and the stream, which are given references to them and so
          // must be destroyed first.
          std::string got, buffer;
          StringSink sink(got);
          // The stream takes the vocabulary setting on its own, from the same options the parser
          // gets below. The two must match, or the stream would work with other rules than the
          // parse.
          HtmlStream stream(leniency.wider_vocabulary, buffer, sink, chunk, piece);
          parse::Parser parser;
          // An empty optional means success. ASSERT stops here on an error, because the partial
          // output would only add noise.
          ASSERT_FALSE(parser.parse_streamed(text, leniency, stream).has_value());
          // The text is cut to 80 bytes, which can split a character, so PrintToString is used to
          // keep the message printable.
          EXPECT_EQ(got, whole) << "piece " << piece << ", chunk " << chunk << ", lenient " << !leniency.is_strict()
                                << ", text " << testing::PrintToString(text.substr(0, 80));
          // The normalized text goes to the stream piece by piece and must not be left in the
          // parser's document afterwards.
          EXPECT_TRUE(parser.document().normalized.empty());
        }
      }
    }
  }
}

// A sentinel whose entry is missing or has the wrong tag is dropped; the text
// around it stays, in both renderers.
TEST(Renderers, UnregisteredOrMismatchedSentinelsAreDropped) {
  DocBuilder d;
  // The indent node leaves one inline sentinel at byte 1, between the two letters, with its entry
  // at index 0 of the registry.
  d.text("a").node(inline_ref(NodeKind::indent, 2)).text("b");
  parse::ParsedDocument doc = d.build();
  // Checked with ASSERT because the edits below rely on this exact layout.
  ASSERT_EQ(std::string_view(doc.normalized), u8(u8"a\uE001b"));
  doc.registry_values[0].tag = parse::EntryTag::BlockLeaf;  // U+E001 needs tag 0
  EXPECT_EQ(render_html(doc), "<p>ab</p>\n");
  EXPECT_EQ(serialize(doc), "ab");
  // Puts the right tag back, so that the next failure to match comes from the text and not from
  // the entry.
  doc.registry_values[0].tag = parse::EntryTag::InlineNode;
  // Each sentinel takes three bytes, which puts b at 4 and the second sentinel at 5. The entry is
  // still registered at 1, where the text now has a sentinel of another kind.
  doc.normalized.assign(u8(u8"a\uE002b\uE001"));  // wrong sentinel at 1, none registered at 5
  EXPECT_EQ(render_html(doc), "<p>ab</p>\n");
  EXPECT_EQ(serialize(doc), "ab");
}

// A record read as another kind than its node's would be read as the wrong
// type: both renderers reach records only through the checked read.
TEST(NodeRefDeathTest, ReadingARecordAsAnotherKindIsFatal) {
  // GoogleTest runs suites whose name ends in DeathTest before the others. Each EXPECT_DEATH
  // statement dies in a child process, so the test goes on after it.
  DocBuilder d;
  const NodeRef kaeriten = syntax::build_kaeriten(d.ctx(), u8(u8"レ"));
  EXPECT_EQ(kaeriten.as<syntax::KaeritenNode>().mark, u8(u8"レ"));
  // The caret and the final line feed pin the message as the first and complete line on standard
  // error, while the next check only looks for the words.
  EXPECT_DEATH(kaeriten.as<syntax::AnnotationNode>(), "^node record read as a kind it is not\n");
  // An indent node has no record at all, and the same check must stop it before anything is read.
  EXPECT_DEATH(inline_ref(NodeKind::indent, 2).as<syntax::RubyNode>(), "node record read as a kind it is not");
}

// At most two line feeds in a row get through, and the count carries over from one write to the
// next. An empty write does not reset it: "a\n\n", "" and "\nb\n" still lose the third line feed.
TEST(Serializer, WriterCapsLineFeeds) {
  struct Row {
    std::vector<std::string> writes;
    std::string out;
  };
  const Row rows[] = {
      {{"a\n\n\n\nb"}, "a\n\nb"},
      {{"\n\n\n"}, "\n\n"},
      {{"a\n", "\n", "\n", "b"}, "a\n\nb"},
      {{"a\n\n", "", "\nb\n"}, "a\n\nb\n"},
      {{"abc"}, "abc"},
  };
  for (const Row& r : rows) {
    NewlineCappedWriter w(8);
    for (const std::string& s : r.writes) w.write_text(s);
    EXPECT_EQ(w.take(), r.out);
  }
  // The count is shared by the other write calls too. Of three single line feeds the last is
  // dropped, the mark ends the run, and the line feed after it is written again.
  NewlineCappedWriter w(8);
  w.write_char('\n');
  w.write_char('\n');
  w.write_char('\n');
  w.write_mark(u8(u8"｜"));
  w.write_char('\n');
  w.write_number(42);
  EXPECT_EQ(w.take(), u8(u8"\n\n｜\n42"));
}

TEST(Serializer, BlocksAndContainersWithCappedLines) {
  DocBuilder d;
  // Text and block marks are lined up so that each pair of neighbours asks for empty lines on both
  // sides. The line feeds after "a" and those in front of the first container meet and come out as
  // two, not four.
  d.text("a").lf().lf()
      .container(true, ContainerKind::Indent, 4)
      .text("b")
      .container(false, ContainerKind::Indent, 0)
      .container(true, ContainerKind::Warichu, 0)
      .container(false, ContainerKind::Warichu, 0)
      .container(true, ContainerKind::Keigakomi, 0)
      .container(false, ContainerKind::Keigakomi, 0)
      .container(true, ContainerKind::AlignEnd, 2)
      .container(false, ContainerKind::AlignEnd, 2)
      .node(inline_ref(NodeKind::page_break));
  // The closing forms carry no amount: the align end container closes with 地付き終わり although it was
  // given 2. The two line feeds after the last block stay.
  EXPECT_EQ(serialize(d.build()),
            u8(u8"a\n\n［＃ここから4字下げ］\n\nb\n\n［＃ここで字下げ終わり］\n\n［＃割り注］\n\n［＃割り注終わり］\n\n"
               u8"［＃罫囲み］\n\n［＃罫囲み終わり］\n\n［＃ここから地から2字上げ］\n\n［＃ここで地付き終わり］\n\n［＃改ページ］\n\n"));
}

TEST(Serializer, RulerLinePassInsertsAnEmptyLine) {
  DocBuilder d;
  // The line starts with the indent's notation, so it is not a ruler line once written, and no
  // empty line goes in front of it.
  d.text("a").lf().node(inline_ref(NodeKind::indent, 1)).text("----------");
  EXPECT_EQ(serialize(d.build()), u8(u8"a\n［＃1字下げ］----------"));
  DocBuilder e;
  // Here the ten dashes fill the line right after text. This is the case in which sanitize inserts
  // an empty line as well.
  e.text("text").lf().text("----------");
  // The pass runs outside the writer: the inserted LF is not capped.
  EXPECT_EQ(serialize(e.build()), "text\n\n----------");
}

}  // namespace
}  // namespace kirune::render
