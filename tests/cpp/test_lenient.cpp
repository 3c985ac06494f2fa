// The lenient reading rules: markup inside quotations, unclosed openers as
// text, ruby over gaiji. Each row gives the lenient outputs written out in
// full and, where strict reads the text differently, strict's HTML.
#include <gtest/gtest.h>

#include <memory_resource>
#include <string>

#include "kirune/kirune.h"
#include "kirune/parse/parser.h"
#include "kirune/parse/self_check.h"
#include "support.h"

namespace {

using kirune::Format;
using kirune::ParseOptions;

const std::string kGaiji = "※［＃「木＋怱」、第3水準1-85-87］";
const std::string kGaijiHtml = "<span class=\"kirune-gaiji\" data-codepoint=\"U+6964\">楤</span>";

std::string nodes_json(const std::string& body) { return R"({"schema_version":1,"data":[)" + body + "]}"; }
std::string ruby_node(int start, int end) {
  return R"({"kind":"ruby","span":{"start":)" + std::to_string(start) + R"(,"end":)" + std::to_string(end) + "}}";
}

struct Row {
  std::string source;
  std::string html;      // lenient
  std::string notation;  // lenient; empty: the source itself
  std::string nodes;     // lenient, the data array's records
  std::string strict_html;  // empty: as lenient
};

const Row kRows[] = {
    {"「今日《こんにち》は」", "<p>「<ruby>今日<rp>(</rp><rt>こんにち</rt><rp>)</rp></ruby>は」</p>\n",
     "「｜今日《こんにち》は」", ruby_node(3, 27), "<p>「今日《こんにち》は」</p>\n"},
    {"「二百｜文《もん》の鳥目《ちょうもく》」掟《おきて》",
     "<p>「二百<ruby>文<rp>(</rp><rt>もん</rt><rp>)</rp></ruby>の<ruby>鳥目<rp>(</rp><rt>ちょうもく</rt><rp>)</rp>"
     "</ruby>」<ruby>掟<rp>(</rp><rt>おきて</rt><rp>)</rp></ruby></p>\n",
     "「二百｜文《もん》の｜鳥目《ちょうもく》」｜掟《おきて》",
     ruby_node(9, 27) + "," + ruby_node(30, 57) + "," + ruby_node(60, 78),
     "<p>「二百<ruby>文《もん》の鳥目《ちょうもく》」掟<rp>(</rp><rt>おきて</rt><rp>)</rp></ruby></p>\n"},
    {"「彼［＃「彼」に傍点］」",
     "<p>「<em class=\"kirune-bouten kirune-bouten-goma kirune-bouten-right\">彼</em>」</p>\n", "",
     R"({"kind":"bouten","span":{"start":3,"end":33}})", "<p>「彼［＃「彼」に傍点］」</p>\n"},
    // A reading right after an accent span takes its letters as the base.
    {"〔e'〕《x》", "<p><ruby>é<rp>(</rp><rt>x</rt><rp>)</rp></ruby></p>\n", "｜é《x》", ruby_node(0, 15),
     "<p>〔é〕《x》</p>\n"},
    {"［漢《かん》", "<p>［<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby></p>\n", "［｜漢《かん》", ruby_node(3, 18),
     "<p>［漢《かん》</p>\n"},
    {"〔」「〕漢《かん》", "<p>〔」「〕<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby></p>\n", "〔」「〕｜漢《かん》",
     ruby_node(12, 27), "<p>〔」「〕漢《かん》</p>\n"},
    {"※［漢《かん》", "<p>※［<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby></p>\n", "※［｜漢《かん》",
     ruby_node(6, 21), "<p>※［漢《かん》</p>\n"},
    {kGaiji + "《たら》", "<p><ruby>" + kGaijiHtml + "<rp>(</rp><rt>たら</rt><rp>)</rp></ruby></p>\n",
     "｜" + kGaiji + "《たら》", ruby_node(0, 59), "<p>" + kGaijiHtml + "《たら》</p>\n"},
    {"山" + kGaiji + "《やまたら》", "<p><ruby>山" + kGaijiHtml + "<rp>(</rp><rt>やまたら</rt><rp>)</rp></ruby></p>\n",
     "｜山" + kGaiji + "《やまたら》", ruby_node(0, 68), "<p>山" + kGaijiHtml + "《やまたら》</p>\n"},
    {"あ｜" + kGaiji + "《たら》い", "<p>あ<ruby>" + kGaijiHtml + "<rp>(</rp><rt>たら</rt><rp>)</rp></ruby>い</p>\n", "",
     ruby_node(3, 65), "<p>あ｜" + kGaijiHtml + "《たら》い</p>\n"},
    // Kana between the gaiji and the reading: neither is a base (a letter
    // would be one, by the wider bases).
    {kGaiji + "の《たら》", "<p>" + kGaijiHtml + "の《たら》</p>\n", "", R"({"kind":"gaiji","span":{"start":0,"end":47}})", ""},
    {"a《《い《う》", "<p>a《《い《う》</p>\n", "", "", ""},
    // Two gaiji under one reading, kana before them staying text.
    {"の" + kGaiji + kGaiji + "《たらたら》",
     "<p>の<ruby>" + kGaijiHtml + kGaijiHtml + "<rp>(</rp><rt>たらたら</rt><rp>)</rp></ruby></p>\n",
     "の｜" + kGaiji + kGaiji + "《たらたら》", ruby_node(3, 115),
     "<p>の" + kGaijiHtml + kGaijiHtml + "《たらたら》</p>\n"},
    // Runs of unclosed openers read as text, ended by an opener a close
    // matches, and a ※ or another kind of opener among them.
    {"「「「」漢《かん》", "<p>「「「」<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby></p>\n", "「「「」｜漢《かん》",
     ruby_node(12, 27), "<p>「「「」漢《かん》</p>\n"},
    {"※「「［「漢《かん》", "<p>※「「［「<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby></p>\n", "※「「［「｜漢《かん》",
     ruby_node(15, 30), "<p>※「「［「漢《かん》</p>\n"},
    // A line feed between the gaiji and the reading: no base across lines.
    {kGaiji + "\n《たら》", "<p>" + kGaijiHtml + "<br />\n《たら》</p>\n", "",
     R"({"kind":"gaiji","span":{"start":0,"end":47}})", ""},
};

TEST(Lenient, ExpectedResultsAndStrictUnchanged) {
  for (const Row& row : kRows) {
    const kirune::Document lenient = kirune::parse_text(row.source, ParseOptions::lenient());
    EXPECT_EQ(lenient.html(), row.html) << row.source;
    EXPECT_EQ(lenient.render(kirune::Format::notation), row.notation.empty() ? row.source : row.notation) << row.source;
    EXPECT_EQ(lenient.render(Format::nodes_json), nodes_json(row.nodes)) << row.source;
    const kirune::Document strict = kirune::parse_text(row.source);
    EXPECT_EQ(strict.html(), row.strict_html.empty() ? row.html : row.strict_html) << row.source;
    // The rules change what is read, never the brackets found.
    EXPECT_EQ(lenient.render(Format::diagnostics_json), strict.render(Format::diagnostics_json)) << row.source;
    EXPECT_EQ(lenient.render(Format::pairs_json), strict.render(Format::pairs_json)) << row.source;
  }
}

TEST(Lenient, EachRuleAlone) {
  const std::string text = "「今《いま》」［漢《かん》" + kGaiji + "《たら》";
  struct Case {
    ParseOptions options;
    std::string html;
  };
  const std::string ruby_ima = "<ruby>今<rp>(</rp><rt>いま</rt><rp>)</rp></ruby>";
  const std::string ruby_kan = "<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby>";
  const std::string ruby_tara = "<ruby>" + kGaijiHtml + "<rp>(</rp><rt>たら</rt><rp>)</rp></ruby>";
  const Case cases[] = {
      {{true, false, false}, "<p>「" + ruby_ima + "」［漢《かん》" + kGaiji + "《たら》</p>\n"},
      {{false, true, false}, "<p>「今《いま》」［" + ruby_kan + kGaijiHtml + "《たら》</p>\n"},
      {{false, false, true}, "<p>「今《いま》」［漢《かん》" + kGaiji + "《たら》</p>\n"},
      {{false, true, true}, "<p>「今《いま》」［" + ruby_kan + ruby_tara + "</p>\n"},
      {ParseOptions::lenient(), "<p>「" + ruby_ima + "」［" + ruby_kan + ruby_tara + "</p>\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kirune::parse_text(text, c.options).html(), c.html);
  }
}

// A story as such texts are typed: dialogue with rubies and gaiji, a stray
// 〔 used as a character, speech over two paragraphs closed only once, and a
// gaiji with a reading. Strict reading loses all of them.
const std::string kStory =
    "　庄屋《しょうや》の家は村の外れにあった。\n"
    "「今日《こんにち》は、｜二百文《にひゃくもん》の鳥目《ちょうもく》を持って参りました」\n"
    "「彼は" + kGaiji + "《たら》の芽を摘《つ》みに行った」と老人《ろうじん》は言った。\n"
    "　帳面には〔」「〕とだけ書いてあった。\n"
    "「それからというもの、村の者は皆《みな》\n"
    "「山《やま》へは入らぬようになった」\n"
    "　夜《よる》が更《ふ》けた。\n";

TEST(Lenient, AStoryKeepsItsReadings) {
  const kirune::Document strict = kirune::parse_text(kStory);
  const kirune::Document lenient = kirune::parse_text(kStory, ParseOptions::lenient());
  const auto count = [](const kirune::Document& d, kirune::NodeKind kind) {
    int n = 0;
    for (const kirune::Node& node : d.nodes()) n += node.kind == kind;
    return n;
  };
  // 庄屋 and 老人 only: every reading inside dialogue and after the stray 〔
  // is lost.
  EXPECT_EQ(count(strict, kirune::NodeKind::ruby), 2);
  // 庄屋 今日 二百文 鳥目 楤 摘 老人 皆 山 夜 更.
  EXPECT_EQ(count(lenient, kirune::NodeKind::ruby), 11);
  EXPECT_EQ(count(lenient, kirune::NodeKind::gaiji), 0);  // under its reading
  const std::string html = lenient.html();
  EXPECT_NE(html.find("<ruby>" + kGaijiHtml + "<rp>(</rp><rt>たら</rt>"), std::string::npos);
  EXPECT_NE(html.find("〔」「〕"), std::string::npos);
  EXPECT_NE(html.find("<ruby>夜<rp>(</rp><rt>よる</rt><rp>)</rp></ruby>"), std::string::npos);
  EXPECT_EQ(html.find("《"), std::string::npos) << html;
}

TEST(Lenient, SelfCheckCleanAndNotationAFixedPoint) {
  const std::string texts[] = {kStory, "「「a《b》」」「", "［＃「x」に傍点］「x［＃「x」に傍点］", "※※［漢《かん》］《よみ》",
                               kGaiji + kGaiji + "｜《a》" + kGaiji + "《》",
                               // a gaiji whose brackets hold a line break, then a reading
                               "※［＃「木＋吉」\n］《a》", "漢※［＃「木＋吉」\n］《a》"};
  for (const std::string& text : texts) {
    const kirune::test::Parsed parsed(text, kirune::ParseOptions::lenient());
    const kirune::parse::ParsedDocument& doc = parsed.doc;
    const kirune::Document once = kirune::parse_text(text, ParseOptions::lenient());
    EXPECT_TRUE(kirune::parse::self_check(doc).empty()) << text;
    const std::string notation = once.render(kirune::Format::notation);
    const kirune::Document twice = kirune::parse_text(notation, ParseOptions::lenient());
    EXPECT_EQ(twice.render(kirune::Format::notation), notation) << text;
    EXPECT_EQ(twice.html(), once.html()) << text;
  }
}

}  // namespace
