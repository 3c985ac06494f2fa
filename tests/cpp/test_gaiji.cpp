// Gaiji references end to end: the quoted and plain forms, resolution in its
// order, every row of the JIS tables, and the HTML and notation forms.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kirune/parse/classify/gaiji.h"
#include "kirune/parse/classify/gaiji_tables.h"
#include "kirune/parse/parser.h"
#include "kirune/render/html.h"
#include "kirune/render/notation.h"
#include "support.h"

namespace kirune::parse::classify {
namespace {

using test::u8;

using test::Parsed;

std::string html_of(const std::string& src) {
  Parsed p(src);
  return render::render_html(p.doc);
}

std::string span(std::string_view attrs, std::string_view text) {
  return "<span class=\"kirune-gaiji\" " + std::string(attrs) + ">" + std::string(text) + "</span>";
}
std::string resolved(std::string_view list, std::string_view text) {
  return span("data-codepoint=\"" + std::string(list) + "\"", text);
}
std::string unresolved(std::string_view desc) {
  return span("data-description=\"" + std::string(desc) + "\"", desc);
}

TEST(Gaiji, FormsAndResolution) {
  struct Row {
    std::string src, html;
  };
  const Row rows[] = {
      {u8(u8"※［＃「木＋駟のつくり」、第3水準1-85-54］"), resolved("U+6798", u8(u8"枘"))},
      {u8(u8"※［＃「か゚」、第3水準1-4-87］"), resolved("U+304B U+309A", u8(u8"か゚"))},
      {u8(u8"※［＃「丸1」、U+2460］"), resolved("U+2460", u8(u8"①"))},
      {u8(u8"※［＃丸1、U+2460］"), resolved("U+2460", u8(u8"①"))},
      {u8(u8"※［＃「ハート」］"), resolved("U+2665", u8(u8"♥"))},
      {u8(u8"※［＃「蜒」］"), resolved("U+8712", u8(u8"蜒"))},
      {u8(u8"※［＃「未知の字」、第3水準1-99-99］"), unresolved(u8(u8"未知の字"))},
      {u8(u8"※［＃「a」、U++41］"), resolved("U+0041", "A")},
      {u8(u8"※［＃「a」、U+D800］"), resolved("U+0061", "a")},
      {u8(u8"※［＃「x」、U+10FFFF］"), resolved("U+10FFFF", u8(u8"\U0010FFFF"))},
      {u8(u8"※［＃「xy」、U+110000］"), unresolved("xy")},
      {u8(u8"※［＃「xy」、U+0020B9F］"), unresolved("xy")},  // 7 digits: no U+ value
      {u8(u8"※［＃「xy」、U+20B9F］"), resolved("U+20B9F", u8(u8"𠮟"))},
      {u8(u8"※［＃「xy」、U+］"), unresolved("xy")},
      // The sentinel code points never come out of a reference.
      {u8(u8"※［＃「xy」、U+E001］"), unresolved("xy")},
      {u8(u8"※［＃「x」、U+E004］"), resolved("U+0078", "x")},
      {u8(u8"※［＃「xy」、U+E005］"), resolved("U+E005", u8(u8"\uE005"))},
      {u8(u8"※［＃「xy」、U+-］"), unresolved("xy")},
      {u8(u8"※［＃「xy」、U++］"), unresolved("xy")},
      {u8(u8"※［＃「xy」、U+zz］"), unresolved("xy")},
      {u8(u8"※［＃「xy」、第4水準2-94-86］"), resolved("U+2A6B2", u8(u8"𪚲"))},
      {u8(u8"※［＃「<&>」］"), unresolved("&lt;&amp;&gt;")},
      // The resolved text is escaped like any text.
      {u8(u8"※［＃「lt」、U+003C］"), resolved("U+003C", "&lt;")},
      {u8(u8"※［＃「amp」、U+26］"), resolved("U+0026", "&amp;")},
      // In the quoted form, text between 」 and 、 drops the reference.
      {u8(u8"※［＃「未知の字」注、第3水準1-85-54］"), unresolved(u8(u8"未知の字"))},
      {u8(u8"※［＃「xy」　、　第3水準1-85-54　］"), resolved("U+6798", u8(u8"枘"))},
      {u8(u8"※［＃「xy」、］"), unresolved("xy")},  // empty reference in the quoted form
      {u8(u8"※［＃説明、1-85-54］"), unresolved(u8(u8"説明"))},  // a valid shape, but no table key
  };
  for (const Row& r : rows) EXPECT_EQ(html_of(r.src), "<p>" + r.html + "</p>\n") << r.src;
}

TEST(Gaiji, NotGaijiContinuesAsAnnotation) {
  const std::string not_gaiji[] = {
      u8(u8"※［＃説明、第3水準］"),          // empty code part
      u8(u8"※［＃説明、U+］"),
      u8(u8"※［＃説明、U+1234567］"),        // seven digits in the plain form
      u8(u8"※［＃説明、第3水準1-85-54a］"),
      u8(u8"※［＃、第3水準1-85-54］"),      // empty description
      u8(u8"※［＃ 「丸1」、U+2460］"),       // space before the quote
      u8(u8"※［＃「」、第3水準1-85-54］"),   // empty quotes: plain description 「」
      u8(u8"※［＃説明］"),                    // plain form needs a reference
      u8(u8"※［＃「説明［＃注］」］"),
  };
  for (const std::string& src : not_gaiji) {
    Parsed p(src);
    ASSERT_EQ(p.doc.source_nodes.size(), 1u) << src;
    EXPECT_EQ(p.doc.source_nodes[0].entry.node.kind, core::NodeKind::annotation) << src;
    // The ※ stays text in front of the annotation; nothing is lost.
    EXPECT_EQ(render::serialize(p.doc), src);
    EXPECT_TRUE(render::render_html(p.doc).starts_with(u8(u8"<p>※<span class=\"kirune-annotation\" hidden>"))) << src;
  }
  // ※ followed by anything but ［ is text, and ※※［＃…］ keeps the first ※ as text.
  EXPECT_EQ(html_of(u8(u8"※※［＃「ハート」］")), "<p>" + u8(u8"※") + resolved("U+2665", u8(u8"♥")) + "</p>\n");
  EXPECT_EQ(html_of(u8(u8"※印")), u8(u8"<p>※印</p>\n"));
}

TEST(Gaiji, SpanNotationAndNodeList) {
  Parsed p(u8(u8"前※［＃「木＋駟のつくり」、第3水準1-85-54］後"));
  ASSERT_EQ(p.doc.source_nodes.size(), 1u);
  EXPECT_EQ(p.doc.source_nodes[0].span, (core::Span{3, 62}));
  const auto& g = p.doc.source_nodes[0].entry.node.as<syntax::GaijiNode>();
  EXPECT_EQ(g.description, u8(u8"木＋駟のつくり"));
  EXPECT_EQ(g.men_ku_ten, u8(u8"第3水準1-85-54"));
  EXPECT_EQ(render::serialize(p.doc), u8(u8"前※［＃「木＋駟のつくり」、第3水準1-85-54］後"));
  Parsed q(u8(u8"※［＃丸1、U+2460］"));
  EXPECT_EQ(render::serialize(q.doc), u8(u8"※［＃「丸1」、U+2460］"));
}

std::vector<std::pair<std::string, std::string>> read_rows(const std::string& name) {
  std::ifstream f(std::string(KIRUNE_DATA_DIR) + "/" + name);
  std::vector<std::pair<std::string, std::string>> rows;
  std::string line;
  while (std::getline(f, line)) {
    const auto tab = line.find('\t');
    rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return rows;
}

// "U+6798 U+309A" as the data-codepoint list the renderer writes.
std::string codepoint_list(const std::string& value) { return value; }

TEST(Gaiji, EveryJisTableRowResolvesEndToEnd) {
  for (const char* file : {"jisx0213-menkuten.tsv", "jisx0213-combining.tsv"}) {
    const auto rows = read_rows(file);
    ASSERT_EQ(rows.size(), std::string(file).find("menkuten") != std::string::npos ? 4329u : 25u);
    for (const auto& [key, value] : rows) {
      const std::string html = html_of(u8(u8"※［＃「某」、") + key + u8(u8"］"));
      const std::string expected = "<span class=\"kirune-gaiji\" data-codepoint=\"" + codepoint_list(value) + "\">";
      ASSERT_TRUE(html.starts_with("<p>" + expected)) << key << " " << html;
    }
  }
}

TEST(Gaiji, DescriptionTableFollowsTheBuildOption) {
  const std::string ninben = u8(u8"口＋世");
  const syntax::GaijiResolution named = resolve_gaiji(u8(u8"二の字点"), nullptr);
  EXPECT_EQ(named.code_points(), std::u32string_view(U"\u303B"));
  // The extra rows take precedence and are always present.
  EXPECT_EQ(resolve_gaiji(u8(u8"木＋駟のつくり"), nullptr).code_points(), std::u32string_view(U"\u67F6"));
  EXPECT_EQ(resolve_gaiji(u8(u8"虫＋罔"), nullptr).code_points(), std::u32string_view(U"\U0010486A"));
  const syntax::GaijiResolution composed = resolve_gaiji(ninben, nullptr);
  if (gaiji_tables::has_composed_descriptions()) {
    EXPECT_EQ(composed.code_points(), std::u32string_view(U"\u546D"));
    EXPECT_EQ(resolve_gaiji(u8(u8"門＜敗"), nullptr).code_points(), std::u32string_view(U"\u95DD"));
  } else {
    EXPECT_FALSE(composed.resolved());
  }
}

TEST(Gaiji, PlainReferenceShapes) {
  struct Row {
    std::string r;
    bool ok;
  };
  const Row rows[] = {{"U+1", true},     {"U+10FFFF", true},       {"U+1234567", false}, {"U+", false},
                      {"U+12G", false},  {u8(u8"第3水準1-85-54"), true}, {"1-85-54", true},
                      {u8(u8"第3水準"), false}, {u8(u8"第3水準1-85-54a"), false}, {"--", false},
                      {u8(u8"第"), false}, {u8(u8"第12-3"), false}, {"12", true}};
  for (const Row& r : rows) EXPECT_EQ(is_plain_reference(r.r), r.ok) << r.r;
}

}  // namespace
}  // namespace kirune::parse::classify
