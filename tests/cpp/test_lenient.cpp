// The lenient reading rules: markup inside quotations, unclosed openers as
// text, ruby over gaiji. Each row gives the lenient outputs written out in
// full and, where strict reads the text differently, strict's HTML.
#include <gtest/gtest.h>

#include <memory_resource>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kirune/kirune.h"
#include "kirune/parse/classify/gaiji_tables.h"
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

// White space at the ends of an annotation's body: lenient reading reads the
// body as without it, by whichever path the form takes (the grammar's quoted
// targets and keywords, the wider vocabulary's forms), the annotation's span
// still covering the ［＃…］ as written. Strict reading keeps a quotation after
// white space as an unrecognised annotation, as it always has.
struct NodeAt {
  std::string kind;
  std::uint32_t start, end;
  friend bool operator==(const NodeAt&, const NodeAt&) = default;
};

std::ostream& operator<<(std::ostream& out, const NodeAt& n) {
  return out << n.kind << " " << n.start << "-" << n.end;
}

std::vector<NodeAt> nodes_of(const kirune::Document& doc) {
  std::vector<NodeAt> out;
  for (const kirune::Node& n : doc.nodes()) out.push_back({std::string(n.kind_name()), n.span.start, n.span.end});
  return out;
}

struct SpacedRow {
  std::string before, body, after;  // the text is before［＃body］after
  std::vector<NodeAt> nodes;        // lenient, of the body without white space
  std::string html;                 // lenient, either way
};

const SpacedRow kSpacedRows[] = {
    // The grammar's quoted targets.
    {"し", "「し」に傍点", "い", {{"bouten", 0, 30}},
     "<p><em class=\"kirune-bouten kirune-bouten-goma kirune-bouten-right\">し</em>い</p>\n"},
    {"猫の目", "「猫」「目」に傍点", "", {{"bouten", 9, 45}},
     "<p>猫の目<em class=\"kirune-bouten kirune-bouten-goma kirune-bouten-right\">猫、目</em></p>\n"},
    {"第一章", "「第一章」は中見出し", "", {{"headingHint", 9, 48}}, "<p>第一章<!-- kirune_heading_hint --></p>\n"},
    {"0", "「0」は小見出し", "", {{"headingHint", 1, 32}}, "<p>0<!-- kirune_heading_hint --></p>\n"},
    {"12", "「12」は縦中横", "", {{"tateChuYoko", 0, 31}}, "<p><span class=\"kirune-tcy\">12</span></p>\n"},
    // A target that is not there: kept, with the same finding.
    {"あ", "「無」に傍点", "", {{"annotation", 3, 30}}, "<p>あ<span class=\"kirune-annotation\" hidden>［＃「無」に傍点］</span></p>\n"},
    // The wider vocabulary: a quoted target (the Open over the target's
    // words, the Close over the annotation), a note as ruby, a pair, a block.
    {"強い", "「強い」は太字", "", {{"bold", 0, 6}, {"bold", 6, 36}}, "<p><span class=\"kirune-bold\">強い</span></p>\n"},
    {"本", "「本」に「ほん」のルビ", "", {{"sideNote", 0, 3}, {"sideNote", 3, 45}},
     "<p><ruby class=\"kirune-note-ruby\">本<rp>(</rp><rt>ほん</rt><rp>)</rp></ruby></p>\n"},
    {"", "太字", "強い［＃太字終わり］", {{"bold", 0, 15}, {"bold", 21, 45}},
     "<p><span class=\"kirune-bold\">強い</span></p>\n"},
    {"［＃太字］強い", "太字終わり", "", {{"bold", 0, 15}, {"bold", 21, 45}},
     "<p><span class=\"kirune-bold\">強い</span></p>\n"},
    {"", "ここから太字", "\n強い\n［＃ここで太字終わり］", {{"bold", 0, 27}, {"bold", 35, 68}},
     "<div class=\"kirune-bold\">\n<p>強い</p>\n</div>"},
    // The grammar's keywords.
    {"", "ここから２字下げ", "\nあ\n［＃ここで字下げ終わり］", {{"containerOpen", 0, 33}, {"containerClose", 38, 74}},
     "<div class=\"kirune-container kirune-container-indent kirune-container-indent-2\" data-amount=\"2\">\n"
     "<p>あ</p>\n</div>"},
};

TEST(Lenient, WhiteSpaceAtABodysEndsReadsAsWithout) {
  const struct {
    std::string lead, trail;
  } spaces[] = {{" ", ""}, {"", " "}, {"　", "　"}, {"\t ", " \t"}, {"\n", ""}, {" 　", "\n"}};
  for (const SpacedRow& row : kSpacedRows) {
    const std::string plain = row.before + "［＃" + row.body + "］" + row.after;
    const kirune::Document without = kirune::parse_text(plain, ParseOptions::lenient());
    ASSERT_EQ(nodes_of(without), row.nodes) << plain;
    EXPECT_EQ(without.html(), row.html) << plain;
    for (const auto& [lead, trail] : spaces) {
      const std::string raw = "［＃" + lead + row.body + trail + "］";
      const std::string spaced = row.before + raw + row.after;
      const kirune::Document with = kirune::parse_text(spaced, ParseOptions::lenient());
      // Every offset after the ［ moves by the white space put in.
      const auto at = static_cast<std::uint32_t>(row.before.size());
      const auto added = static_cast<std::uint32_t>(lead.size() + trail.size());
      std::vector<NodeAt> expected = row.nodes;
      for (NodeAt& n : expected) {
        if (n.start > at) n.start += added;
        if (n.end > at) n.end += added;
      }
      EXPECT_EQ(nodes_of(with), expected) << spaced;
      // The same HTML and findings; an annotation kept, or quoted in a
      // message, stands as written.
      const auto as_written = [&](std::string s) {
        const std::string plain_raw = "［＃" + row.body + "］";
        if (const std::size_t q = s.find(plain_raw); q != std::string::npos) s.replace(q, plain_raw.size(), raw);
        return s;
      };
      EXPECT_EQ(with.html(), as_written(row.html)) << spaced;
      const std::vector<kirune::Finding> found = with.findings(), plain_found = without.findings();
      ASSERT_EQ(found.size(), plain_found.size()) << spaced;
      for (std::size_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ(found[k].kind, plain_found[k].kind) << spaced;
        EXPECT_EQ(found[k].message, as_written(plain_found[k].message)) << spaced;
      }
    }
  }
  // The spans in full for two rows, with a space after ＃.
  EXPECT_EQ(nodes_of(kirune::parse_text("し［＃ 「し」に傍点］", ParseOptions::lenient())),
            (std::vector<NodeAt>{{"bouten", 0, 31}}));
  EXPECT_EQ(nodes_of(kirune::parse_text("0［＃ 「0」は小見出し］", ParseOptions::lenient())),
            (std::vector<NodeAt>{{"headingHint", 1, 33}}));
  EXPECT_EQ(kirune::parse_text("あ［＃ 「無」に傍点］", ParseOptions::lenient()).findings().at(0).message,
            "target 「無」 does not stand in the text before ［＃ 「無」に傍点］");

  // Strict reading: a quotation after white space is no quoted target; a
  // keyword is read trimmed.
  const kirune::Document strict = kirune::parse_text("し［＃ 「し」に傍点］い");
  EXPECT_EQ(nodes_of(strict), (std::vector<NodeAt>{{"annotation", 3, 31}}));
  EXPECT_EQ(strict.html(), "<p>し<span class=\"kirune-annotation\" hidden>［＃ 「し」に傍点］</span>い</p>\n");
  EXPECT_EQ(strict.findings().at(0).message, "annotation not recognised: ［＃ 「し」に傍点］");
  EXPECT_EQ(nodes_of(kirune::parse_text("第一章［＃　「第一章」は中見出し］")),
            (std::vector<NodeAt>{{"annotation", 9, 51}}));
  EXPECT_EQ(nodes_of(kirune::parse_text("［＃ ここから２字下げ ］\nあ\n［＃ここで字下げ終わり］")),
            (std::vector<NodeAt>{{"containerOpen", 0, 35}, {"containerClose", 40, 76}}));
}


// Gaiji codes (gaiji_codes) and notes between a base and its reading
// (ruby_across_notes): each row's lenient HTML, the resolving code a hover
// shows (empty: resolved by the description, "-": no gaiji), and strict's
// HTML, which is the reading before these rules.
struct CodeRow {
  std::string source;
  std::string html;
  std::string resolved_by;
  std::string strict_html;  // empty: as lenient
};

std::string gaiji_cp(const std::string& cp, const std::string& ch) {
  return "<p><span class=\"kirune-gaiji\" data-codepoint=\"" + cp + "\">" + ch + "</span></p>\n";
}
std::string gaiji_desc(const std::string& d) {
  return "<p><span class=\"kirune-gaiji\" data-description=\"" + d + "\">" + d + "</span></p>\n";
}
std::string hidden(const std::string& a) { return "<span class=\"kirune-annotation\" hidden>" + a + "</span>"; }

const CodeRow kCodeRows[] = {
    {"※［＃濁点付き片仮名ワ、1-7-82］", gaiji_cp("U+30F7", "ヷ"), "1-7-82", gaiji_desc("濁点付き片仮名ワ")},
    {"※［＃二重括弧、01-2-054］", gaiji_cp("U+FF5F", "｟"), "01-2-054", gaiji_desc("二重括弧")},
    {"※［＃「にんべん＋（人がしら／小）」、U+4F31、32-11］", gaiji_cp("U+4F31", "伱"), "U+4F31",
     gaiji_desc("にんべん＋（人がしら／小）")},
    // The code wins over a description the table knows.
    {"※［＃「木＋怱」、U+0041、3-4］", gaiji_cp("U+0041", "A"), "U+0041", gaiji_cp("U+6964", "楤")},
    {"※［＃「木＋怱」、3-4、第3水準1-85-87］", gaiji_cp("U+6964", "楤"), "第3水準1-85-87", ""},
    {"※［＃「木＋怱」、第3水準1-85-87］", gaiji_cp("U+6964", "楤"), "第3水準1-85-87", ""},
    {"※［＃「木＋吉」、U+2497B］", gaiji_cp("U+2497B", "\xF0\xA4\xA5\xBB"), "U+2497B", ""},
    {"※［＃「木＋怱」、1-1-1］", gaiji_cp("U+6964", "楤"), "", ""},
    {"※［＃知らない字、1-1-1］", gaiji_desc("知らない字"), "", ""},
    {"※［＃知らない字、2-95-1、3-96-1、1-0-3］", gaiji_desc("知らない字"), "",
     "<p>※" + hidden("［＃知らない字、2-95-1、3-96-1、1-0-3］") + "</p>\n"},
    // The sentinels, surrogates and what lies beyond U+10FFFF stay refused.
    {"※［＃「知らない字」、U+E001、3-4］", gaiji_desc("知らない字"), "", ""},
    {"※［＃「木＋怱」、U+E004］", gaiji_cp("U+6964", "楤"), "", ""},
    {"※［＃「知らない字」、U+D800、3-4］", gaiji_desc("知らない字"), "", ""},
    {"※［＃「知らない字」、U+110000、3-4］", gaiji_desc("知らない字"), "", ""},
    // Without ※: a gaiji only when a code resolves it.
    {"［＃下側の右ダブル引用符、U+201E、189-8］", gaiji_cp("U+201E", "„"), "U+201E",
     "<p>" + hidden("［＃下側の右ダブル引用符、U+201E、189-8］") + "</p>\n"},
    {"［＃濁点付き片仮名「ワ」、1-7-82］", gaiji_cp("U+30F7", "ヷ"), "1-7-82",
     "<p>" + hidden("［＃濁点付き片仮名「ワ」、1-7-82］") + "</p>\n"},
    {"［＃「知らない字」、1-1-1］", "<p>" + hidden("［＃「知らない字」、1-1-1］") + "</p>\n", "-", ""},
    {"［＃「知らない字」、U+E001、3-4］", "<p>" + hidden("［＃「知らない字」、U+E001、3-4］") + "</p>\n", "-", ""},
    {"［＃ここに図、1-2］", "<p>" + hidden("［＃ここに図、1-2］") + "</p>\n", "-", ""},
    // An editor's note between the base and the reading.
    {"斯様［＃「斯様」は底本では「斯斯」と誤記］《こん》な",
     "<p><ruby>斯様<rp>(</rp><rt>こん</rt><rp>)</rp></ruby>" + hidden("［＃「斯様」は底本では「斯斯」と誤記］") + "な</p>\n",
     "-", "<p>斯様" + hidden("［＃「斯様」は底本では「斯斯」と誤記］") + "《こん》な</p>\n"},
    {"座敷着［＃「着」は底本では「看」と誤記］《ざしきぎ》",
     "<p><ruby>座敷着<rp>(</rp><rt>ざしきぎ</rt><rp>)</rp></ruby>" + hidden("［＃「着」は底本では「看」と誤記］") + "</p>\n",
     "-", "<p>座敷着" + hidden("［＃「着」は底本では「看」と誤記］") + "《ざしきぎ》</p>\n"},
    // An editor's note that would wrap its target leaves it to the reading.
    {"杜［＃「杜」は底本では「社」］《もり》",
     "<p><ruby>杜<rp>(</rp><rt>もり</rt><rp>)</rp></ruby>" + hidden("［＃「杜」は底本では「社」］") + "</p>\n",
     "-", "<p>杜" + hidden("［＃「杜」は底本では「社」］") + "《もり》</p>\n"},
    // A note with nothing before it, or not right before the reading.
    {"［＃注記］《こん》", "<p>" + hidden("［＃注記］") + "《こん》</p>\n", "-", ""},
    {"斯様［＃注記］あ《こん》", "<p>斯様" + hidden("［＃注記］") + "あ《こん》</p>\n", "-", ""},
};

TEST(Lenient, GaijiCodesAndNotesBeforeReadings) {
  for (const CodeRow& row : kCodeRows) {
    // 木＋怱 resolves by its description in the composed table, which a
    // build without it does not have: its rows then read otherwise.
    if (!kirune::parse::classify::gaiji_tables::has_composed_descriptions() &&
        row.source.find("木＋怱") != std::string::npos) {
      continue;
    }
    const kirune::Document lenient = kirune::parse_text(row.source, ParseOptions::lenient());
    EXPECT_EQ(lenient.html(), row.html) << row.source;
    EXPECT_EQ(kirune::parse_text(row.source).html(), row.strict_html.empty() ? row.html : row.strict_html)
        << row.source;
    const std::optional<kirune::Construct> c = lenient.construct_at(0);
    if (row.resolved_by == "-") {
      EXPECT_TRUE(!c || c->kind_name() != "gaiji") << row.source;
    } else {
      ASSERT_TRUE(c && c->kind_name() == "gaiji") << row.source;
      EXPECT_EQ(c->resolved_by, row.resolved_by) << row.source;
    }
    // Each rule alone does what it does in lenient().
    ParseOptions codes_only;
    codes_only.gaiji_codes = true;
    codes_only.ruby_across_notes = true;
    codes_only.nested_gaiji_quotations = true;
    EXPECT_EQ(kirune::parse_text(row.source, codes_only).html(), row.html) << row.source;
  }
}

// A description before a code may hold quotations only when they pair up:
// it is written back quoted, and a stray 」 would close it early, so the
// notation would not read back the same.
TEST(Lenient, GaijiCodeDescriptionWithAStrayCloseIsNoGaiji) {
  for (const std::string source : {"※［＃のつくり」、1-7-82］", "※［＃　>\nのつくり」、第3水準1-851-54］※［＃丸1、U+2460］"}) {
    const kirune::Document lenient = kirune::parse_text(source, ParseOptions::lenient());
    const std::string notation = lenient.render(kirune::Format::notation);
    EXPECT_EQ(kirune::parse_text(notation, ParseOptions::lenient()).render(kirune::Format::notation), notation)
        << source;
  }
  EXPECT_EQ(kirune::parse_text("※［＃のつくり」、1-7-82］", ParseOptions::lenient()).html(),
            "<p>※<span class=\"kirune-annotation\" hidden>［＃のつくり」、1-7-82］</span></p>\n");
}

// Strict check notes name the code only lenient reading resolves a gaiji by.
TEST(Lenient, CheckNotesNameTheResolvingCode) {
  const std::string text = "※［＃濁点付き片仮名ワ、1-7-82］［＃下側の右ダブル引用符、U+201E、189-8］斯様［＃注記］《こん》";
  std::vector<std::string> notes;
  for (const kirune::Finding& f : kirune::parse_text(text, ParseOptions::lenient()).findings()) {
    if (f.severity == kirune::FindingSeverity::note) notes.push_back(f.message);
  }
  const std::vector<std::string> expected = {
      "gaiji resolved by 1-7-82, read only in lenient mode: ※［＃濁点付き片仮名ワ、1-7-82］",
      "gaiji resolved by U+201E, read only in lenient mode: ［＃下側の右ダブル引用符、U+201E、189-8］",
      "ruby over the base before an annotation, read only in lenient mode: 斯様［＃注記］《こん》",
  };
  EXPECT_EQ(notes, expected);
}

// Blocks that replace: an indent-family or end-aligned opener while the
// innermost open block is of its family closes that block first. Each row:
// the lenient fragment written out, and the findings check gives (notes
// included). Strict reading keeps the blocks nested as they are written.
std::string indent_div(int n) {
  return "<div class=\"kirune-container kirune-container-indent kirune-container-indent-" + std::to_string(n) +
         "\" data-amount=\"" + std::to_string(n) + "\">\n";
}

struct BlockRow {
  std::string source;
  std::string html;
  std::vector<std::string> findings;  // "line:column severity: message"
};

std::vector<std::string> findings_of(const kirune::Document& doc) {
  std::vector<std::string> out;
  for (const kirune::Finding& f : doc.findings()) {
    out.push_back(std::to_string(f.start.line) + ":" + std::to_string(f.start.column) + " " +
                  std::string(kirune::severity_name(f.severity)) + ": " + f.message);
  }
  return out;
}

const BlockRow kBlockRows[] = {
    // Replaced twice, then closed once: one block open at a time.
    {"［＃ここから２字下げ］\n一\n［＃ここから３字下げ］\n二\n［＃ここから４字下げ］\n三\n［＃ここで字下げ終わり］\n後\n",
     indent_div(2) + "<p>一</p>\n</div>\n" + indent_div(3) + "<p>二</p>\n</div>\n" + indent_div(4) +
         "<p>三</p>\n</div>\n<p>後</p>\n",
     {"3:1 note: 2 indent blocks replace an open block"}},
    // A hanging indent replaces a plain indent block; the indent close ends it.
    {"［＃ここから２字下げ］\n一\n［＃ここから改行天付き、折り返して３字下げ］\n二\n［＃ここで字下げ終わり］\n後\n",
     indent_div(2) + "<p>一</p>\n</div>\n"
         "<div class=\"kirune-hanging-indent\" style=\"padding-inline-start: 3em; text-indent: -3em;\">\n<p>二</p>\n"
         "</div>\n<p>後</p>\n",
     {"3:1 note: 1 indent block replaces an open block"}},
    // A line length replaces a hanging indent, and the other way round.
    {"［＃ここから１字下げ、折り返して３字下げ］\n一\n［＃ここから５字詰め］\n二\n"
     "［＃ここから改行天付き、折り返して２字下げ］\n三\n［＃ここで字下げ終わり］\n",
     "<div class=\"kirune-hanging-indent\" style=\"padding-inline-start: 3em; text-indent: -2em;\">\n<p>一</p>\n"
     "</div>\n<div class=\"kirune-line-length\" style=\"max-inline-size: 5em;\">\n<p>二</p>\n</div>\n"
     "<div class=\"kirune-hanging-indent\" style=\"padding-inline-start: 2em; text-indent: -2em;\">\n<p>三</p>\n"
     "</div>",
     {"3:1 note: 2 indent blocks replace an open block"}},
    // Inside a keigakomi or a warichu block, an indent block nests as ever:
    // the innermost open block is not an indent.
    {"［＃ここから２字下げ］\n一\n［＃ここから罫囲み］\n［＃ここから４字下げ］\n二\n［＃ここで字下げ終わり］\n"
     "［＃ここで罫囲み終わり］\n［＃ここで字下げ終わり］\n",
     indent_div(2) + "<p>一</p>\n<div class=\"kirune-container kirune-container-keigakomi\">\n" + indent_div(4) +
         "<p>二</p>\n</div>\n</div>\n</div>",
     {}},
    {"［＃ここから２字下げ］\n一\n［＃ここから割り注］\n［＃ここから４字下げ］\n二\n［＃ここで字下げ終わり］\n"
     "［＃ここで割り注終わり］\n［＃ここで字下げ終わり］\n",
     indent_div(2) + "<p>一</p>\n<div class=\"kirune-container kirune-container-warichu\">\n" + indent_div(4) +
         "<p>二</p>\n</div>\n</div>\n</div>",
     {}},
    // End-aligned blocks replace each other; an indent opener does not
    // replace one of them, nor the other way round.
    {"［＃ここから地付き］\n一\n［＃ここから地から２字上げ］\n二\n［＃ここで地付き終わり］\n",
     "<div class=\"kirune-container kirune-container-align-end\" data-offset=\"0\">\n<p>一</p>\n</div>\n"
     "<div class=\"kirune-container kirune-container-align-end\" data-offset=\"2\">\n<p>二</p>\n</div>",
     {"3:1 note: 1 end-aligned block replaces an open block"}},
    {"［＃ここから地付き］\n一\n［＃ここから２字下げ］\n二\n［＃ここで字下げ終わり］\n［＃ここで地付き終わり］\n",
     "<div class=\"kirune-container kirune-container-align-end\" data-offset=\"0\">\n<p>一</p>\n" + indent_div(2) +
         "<p>二</p>\n</div>\n</div>",
     {}},
    // Closed before the next opens: nothing is replaced.
    {"［＃ここから２字下げ］\n一\n［＃ここで字下げ終わり］\n［＃ここから４字下げ］\n二\n［＃ここで字下げ終わり］\n",
     indent_div(2) + "<p>一</p>\n</div>\n" + indent_div(4) + "<p>二</p>\n</div>", {}},
    // Never closed at all: the last one still warns.
    {"［＃ここから２字下げ］\n一\n［＃ここから４字下げ］\n二\n",
     indent_div(2) + "<p>一</p>\n</div>\n" + indent_div(4) + "<p>二</p>\n</div>",
     {"3:1 note: 1 indent block replaces an open block",
      "3:1 warning: block opened and never closed: ［＃ここから４字下げ］"}},
};

TEST(Lenient, BlocksReplaceTheOpenBlockOfTheirFamily) {
  for (const BlockRow& row : kBlockRows) {
    const kirune::Document lenient = kirune::parse_text(row.source, ParseOptions::lenient());
    EXPECT_EQ(lenient.html(), row.html) << row.source;
    EXPECT_EQ(findings_of(lenient), row.findings) << row.source;
    const kirune::test::Parsed parsed(row.source, ParseOptions::lenient());
    EXPECT_TRUE(kirune::parse::self_check(parsed.doc).empty()) << row.source;
    // The rule alone off: the blocks nest, as strict reading has them.
    ParseOptions nesting = ParseOptions::lenient();
    nesting.replacing_blocks = false;
    for (const kirune::Finding& f : kirune::parse_text(row.source, nesting).findings()) {
      EXPECT_NE(f.kind, kirune::FindingKind::replaced_blocks) << row.source;
    }
  }
  ParseOptions nesting = ParseOptions::lenient();
  nesting.replacing_blocks = false;
  EXPECT_EQ(kirune::parse_text(kBlockRows[0].source, nesting).html(),
            indent_div(2) + "<p>一</p>\n" + indent_div(3) + "<p>二</p>\n" + indent_div(4) +
                "<p>三</p>\n</div>\n<p>後</p>\n</div>\n</div>");
}

// However many openers pile up unclosed, the indent in force is the last
// opener's, in the fragment and the page alike.
TEST(Lenient, SummedIndentIsTheLastOpeners) {
  std::string source;
  std::vector<int> amounts;
  for (int i = 0; i < 60; ++i) {
    const int n = 1 + (i * 7) % 9;
    amounts.push_back(n);
    source += "［＃ここから" + std::to_string(n) + "字下げ］\n行\n";
    if (i % 10 == 9) source += "［＃ここで字下げ終わり］\n外\n";
  }
  const kirune::Document doc = kirune::parse_text(source, ParseOptions::lenient());
  kirune::PageOptions page_options;
  for (const std::string& html : {doc.html(), doc.render(page_options)}) {
    std::vector<int> open;  // the amounts of the open divs (0: another div)
    std::size_t line = 0;
    for (std::size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
      const std::string_view rest = std::string_view(html).substr(at);
      if (rest.starts_with("</div>")) {
        if (!open.empty()) open.pop_back();
      } else if (rest.starts_with("<div")) {
        const std::size_t amount = rest.find("data-amount=\"");
        const std::size_t end = rest.find('>');
        open.push_back(amount < end ? std::stoi(std::string(rest.substr(amount + 13, 2))) : 0);
      } else if (rest.starts_with("<p>行")) {
        int sum = 0;
        for (int a : open) sum += a;
        ASSERT_LT(line, amounts.size());
        EXPECT_EQ(sum, amounts[line]) << "line " << line;
        ++line;
      }
    }
    EXPECT_EQ(line, amounts.size());
  }
}

TEST(Lenient, SelfCheckCleanAndNotationAFixedPoint) {
  const std::string texts[] = {kStory, "「「a《b》」」「", "［＃「x」に傍点］「x［＃「x」に傍点］", "※※［漢《かん》］《よみ》",
                               kGaiji + kGaiji + "｜《a》" + kGaiji + "《》",
                               // a gaiji whose brackets hold a line break, then a reading
                               "※［＃「木＋吉」\n］《a》", "漢※［＃「木＋吉」\n］《a》",
                               // gaiji codes, and a note between a base and its reading
                               "［＃濁点付き片仮名「ワ」、1-7-82］［＃下側の右ダブル引用符、U+201E、189-8］《a》",
                               "※［＃「木＋怱」、U+0041、3-4］｜斯様［＃注記］《こん》［＃注記］《a》"};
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
