// The wider vocabulary of lenient reading: every keyword form, in each of its
// forms (quoted target, pair, block), with the fragment's HTML written out
// in full. Strict reading keeps each as an unrecognised annotation.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/kirune.h"
#include "kirune/parse/classify/vocabulary.h"
#include "kirune/parse/self_check.h"
#include "support.h"

namespace {

using kirune::ParseOptions;

ParseOptions vocabulary_only() {
  ParseOptions o;
  o.wider_vocabulary = true;
  return o;
}

std::string p(const std::string& inner) { return "<p>" + inner + "</p>\n"; }
std::string span(const std::string& cls, const std::string& inner) {
  return "<span class=\"" + cls + "\">" + inner + "</span>";
}
std::string div(const std::string& cls, const std::string& inner) {
  return "<div class=\"" + cls + "\">\n" + p(inner) + "</div>";
}
std::string hidden(const std::string& raw) { return "<span class=\"kirune-annotation\" hidden>" + raw + "</span>"; }

struct Row {
  std::string source;
  std::string html;  // lenient
  std::string wire;  // the family's name in the node list
};

const Row kFragment[] = {
    // bold, italic, gothic
    {"強い［＃「強い」は太字］", p(span("kirune-bold", "強い")), "bold"},
    {"［＃太字］強い［＃太字終わり］", p(span("kirune-bold", "強い")), "bold"},
    {"［＃ここから太字］\n強い\n［＃ここで太字終わり］", div("kirune-bold", "強い"), "bold"},
    {"斜め［＃「斜め」は斜体］", p(span("kirune-italic", "斜め")), "italic"},
    {"［＃斜体］斜め［＃斜体終わり］", p(span("kirune-italic", "斜め")), "italic"},
    {"［＃ここから斜体］\n斜め\n［＃ここで斜体終わり］", div("kirune-italic", "斜め"), "italic"},
    {"角［＃「角」はゴシック体］", p(span("kirune-gothic", "角")), "gothic"},
    {"角［＃「角」はゴチック］", p(span("kirune-gothic", "角")), "gothic"},
    {"［＃ゴシック体］角［＃ゴシック体終わり］", p(span("kirune-gothic", "角")), "gothic"},
    // the rest of its line, the next line not
    {"［＃この行はゴシック体］角の行\n次", p(span("kirune-gothic", "角の行") + "<br />\n次"), "gothic"},
    {"前［＃この行はゴシック体］角\n次", p("前" + span("kirune-gothic", "角") + "<br />\n次"), "gothic"},
    // text size
    {"大［＃「大」は２段階大きな文字］", p(span("kirune-larger kirune-larger-2", "大")), "largerText"},
    {"小［＃「小」は1段階小さな文字］", p(span("kirune-smaller kirune-smaller-1", "小")), "smallerText"},
    {"［＃３段階大きな文字］大［＃大きな文字終わり］", p(span("kirune-larger kirune-larger-3", "大")), "largerText"},
    {"［＃２段階小さな文字］小［＃小さな文字終わり］", p(span("kirune-smaller kirune-smaller-2", "小")), "smallerText"},
    {"［＃ここから１段階小さな文字］\n小\n［＃ここで小さな文字終わり］", div("kirune-smaller kirune-smaller-1", "小"),
     "smallerText"},
    {"［＃ここから９段階大きな文字］\n大\n［＃ここで大きな文字終わり］", div("kirune-larger kirune-larger-5", "大"),
     "largerText"},
    // scripts and small writing
    {"x2［＃「2」は上付き小文字］", p("x<sup class=\"kirune-superscript\">2</sup>"), "superscript"},
    {"H2［＃「2」は下付き小文字］O", p("H<sub class=\"kirune-subscript\">2</sub>O"), "subscript"},
    {"［＃上付き小文字］n［＃上付き小文字終わり］", p("<sup class=\"kirune-superscript\">n</sup>"), "superscript"},
    {"［＃下付き小文字］i［＃下付き小文字終わり］", p("<sub class=\"kirune-subscript\">i</sub>"), "subscript"},
    {"二ヶ［＃「ヶ」は行右小書き］", p("二" + span("kirune-small-right", "ヶ")), "smallRight"},
    {"［＃行右小書き］ヶ［＃行右小書き終わり］", p(span("kirune-small-right", "ヶ")), "smallRight"},
    {"ハ［＃「ハ」は行左小書き］", p(span("kirune-small-left", "ハ")), "smallLeft"},
    {"［＃行左小書き］ハ［＃行左小書き終わり］", p(span("kirune-small-left", "ハ")), "smallLeft"},
    {"ィ［＃「ィ」は小書き］", p(span("kirune-small", "ィ")), "smallText"},
    {"［＃小書き］ィ［＃小書き終わり］", p(span("kirune-small", "ィ")), "smallText"},
    // horizontal
    {"ABC［＃「ABC」は横組み］", p(span("kirune-horizontal", "ABC")), "horizontal"},
    {"［＃横組み］ABC［＃横組み終わり］", p(span("kirune-horizontal", "ABC")), "horizontal"},
    {"［＃ここから横組み］\nE=mc2\n［＃ここで横組み終わり］", div("kirune-horizontal", "E=mc2"), "horizontal"},
    // tate-chu-yoko
    {"［＃縦中横］12［＃縦中横終わり］", p(span("kirune-tcy", "12")), "tateChuYokoSpan"},
    {"12［＃「12」は縦中横、行右小書き］", p("<span class=\"kirune-tcy\"><span class=\"kirune-small-right\">12</span></span>"),
     "tateChuYokoSpan"},
    {"12［＃「12」は縦中横、上付き小文字］", p("<span class=\"kirune-tcy\"><sup class=\"kirune-superscript\">12</sup></span>"),
     "tateChuYokoSpan"},
    {"12［＃「12」は横一列］", p(span("kirune-tcy", "12")), "tateChuYokoSpan"},
    {"123［＃「123」は横３列］", p(span("kirune-tcy", "123")), "tateChuYokoSpan"},
    // a fraction: set upright, with a class of its own
    {"1/2［＃「1/2」は分数］", p(span("kirune-tcy kirune-fraction", "1/2")), "tateChuYokoSpan"},
    // emphasis: pair forms, ×傍点 and the texts' other spellings of a style
    {"点［＃「点」に傍点（白丸）］",
     p("<em class=\"kirune-bouten kirune-bouten-white-circle kirune-bouten-right\">点</em>"), "boutenSpan"},
    {"点［＃「点」に傍点◎］",
     p("<em class=\"kirune-bouten kirune-bouten-double-circle kirune-bouten-right\">点</em>"), "boutenSpan"},
    {"［＃傍点］点［＃傍点終わり］",
     p("<em class=\"kirune-bouten kirune-bouten-goma kirune-bouten-right\">点</em>"), "boutenSpan"},
    {"［＃白丸傍点］点［＃白丸傍点終わり］",
     p("<em class=\"kirune-bouten kirune-bouten-white-circle kirune-bouten-right\">点</em>"), "boutenSpan"},
    {"［＃二重傍線］線［＃二重傍線終わり］",
     p("<em class=\"kirune-bouten kirune-bouten-double-under-line kirune-bouten-right\">線</em>"), "boutenSpan"},
    {"［＃左に傍線］線［＃左に傍線終わり］",
     p("<em class=\"kirune-bouten kirune-bouten-under-line kirune-bouten-left\">線</em>"), "boutenSpan"},
    {"［＃左に蛇の目傍点］点［＃左に蛇の目傍点終わり］",
     p("<em class=\"kirune-bouten kirune-bouten-janome kirune-bouten-left\">点</em>"), "boutenSpan"},
    {"点［＃「点」に×傍点］", p("<em class=\"kirune-bouten kirune-bouten-cross kirune-bouten-right\">点</em>"),
     "boutenSpan"},
    // box and warichu
    {"囲［＃「囲」は罫囲み］", p(span("kirune-keigakomi", "囲")), "box"},
    {"［＃ここから罫囲み］\n囲\n［＃ここで罫囲み終わり］", div("kirune-container kirune-container-keigakomi", "囲"), "box"},
    {"［＃ここから割り注］\n注\n［＃ここで割り注終わり］", div("kirune-container kirune-container-warichu", "注"),
     "warichuBlock"},
    // headings
    {"［＃大見出し］第一［＃大見出し終わり］", p(span("kirune-heading kirune-heading-large", "第一")), "headingMark"},
    {"［＃中見出し］第一［＃中見出し終わり］", p(span("kirune-heading kirune-heading-medium", "第一")), "headingMark"},
    {"［＃ここから小見出し］\n第一\n［＃ここで小見出し終わり］", div("kirune-heading kirune-heading-small", "第一"),
     "headingMark"},
    {"一［＃「一」は同行中見出し］本文", p(span("kirune-heading kirune-heading-medium kirune-heading-run-in", "一") + "本文"),
     "headingMark"},
    {"［＃同行大見出し］一［＃同行大見出し終わり］本文",
     p(span("kirune-heading kirune-heading-large kirune-heading-run-in", "一") + "本文"), "headingMark"},
    {"［＃ここから同行小見出し］\n一\n［＃ここで同行小見出し終わり］",
     div("kirune-heading kirune-heading-small kirune-heading-run-in", "一"), "headingMark"},
    {"一［＃「一」は窓大見出し］本文", p(span("kirune-heading kirune-heading-large kirune-heading-window", "一") + "本文"),
     "headingMark"},
    {"［＃窓小見出し］一［＃窓小見出し終わり］本文",
     p(span("kirune-heading kirune-heading-small kirune-heading-window", "一") + "本文"), "headingMark"},
    {"［＃ここから窓中見出し］\n一\n［＃ここで窓中見出し終わり］",
     div("kirune-heading kirune-heading-medium kirune-heading-window", "一"), "headingMark"},
    // hanging indents and line length
    {"［＃ここから２字下げ、折り返して３字下げ］\nあ\n［＃ここで字下げ終わり］",
     "<div class=\"kirune-hanging-indent\" style=\"padding-inline-start: 3em; text-indent: -1em;\">\n<p>あ</p>\n</div>",
     "hangingIndent"},
    {"［＃ここから改行天付き、折り返して１字下げ］\nあ\n［＃ここで字下げ終わり］",
     "<div class=\"kirune-hanging-indent\" style=\"padding-inline-start: 1em; text-indent: -1em;\">\n<p>あ</p>\n</div>",
     "hangingIndent"},
    {"［＃改行天付き、折り返して２字下げ］あ\nい",
     p("<span class=\"kirune-hanging-indent\" style=\"padding-inline-start: 2em; text-indent: -2em;\">あ</span><br />\nい"),
     "hangingIndent"},
    {"［＃天から３字下げ］あ",
     p("<span class=\"kirune-hanging-indent\" style=\"padding-inline-start: 3em; text-indent: 0em;\">あ</span>"),
     "hangingIndent"},
    {"［＃ここから20字詰め］\nあ\n［＃ここで字詰め終わり］",
     "<div class=\"kirune-line-length\" style=\"max-inline-size: 20em;\">\n<p>あ</p>\n</div>", "lineLength"},
    {"［＃ここから２字下げ、３０字詰め］\nあ\n［＃ここで字詰め終わり］",
     "<div class=\"kirune-line-length\" style=\"padding-inline-start: 2em; text-indent: 0em; max-inline-size: 30em;\">\n"
     "<p>あ</p>\n</div>",
     "lineLength"},
    // notes beside the text
    {"本［＃「本」に「ママ」の注記］", p("<ruby class=\"kirune-note\">本<rp>(</rp><rt>ママ</rt><rp>)</rp></ruby>"),
     "sideNote"},
    {"本［＃「本」の左に「ママ」の注記］",
     p("<ruby class=\"kirune-note kirune-note-left\">本<rp>(</rp><rt>ママ</rt><rp>)</rp></ruby>"), "sideNote"},
    {"本［＃「本」に「ほん」の傍記］", p("<ruby class=\"kirune-note-beside\">本<rp>(</rp><rt>ほん</rt><rp>)</rp></ruby>"),
     "sideNote"},
    {"本［＃「本」の左に「ほん」のルビ］",
     p("<ruby class=\"kirune-note-ruby kirune-note-left\">本<rp>(</rp><rt>ほん</rt><rp>)</rp></ruby>"), "sideNote"},
    {"［＃注記付き］本［＃「ママ」の注記付き終わり］",
     p("<ruby class=\"kirune-note\">本<rp>(</rp><rt>ママ</rt><rp>)</rp></ruby>"), "sideNote"},
    {"［＃左に注記付き］本［＃左に「ママ」の注記付き終わり］",
     p("<ruby class=\"kirune-note kirune-note-left\">本<rp>(</rp><rt>ママ</rt><rp>)</rp></ruby>"), "sideNote"},
    // illustrations: the size is no part of the file name
    {"［＃挿絵（fig1.png、横480×縦418）入る］",
     "<figure class=\"kirune-figure\"><img src=\"fig1.png\" alt=\"挿絵\" width=\"480\" height=\"418\" /></figure>",
     "figure"},
    {"［＃図（fig2.JPG）入る］", "<figure class=\"kirune-figure\"><img src=\"fig2.JPG\" alt=\"図\" /></figure>", "figure"},
    {"［＃写真（a/b.jpeg、横１２×縦３４）入る］",
     "<figure class=\"kirune-figure\"><img src=\"a/b.jpeg\" alt=\"写真\" width=\"12\" height=\"34\" /></figure>",
     "figure"},
    {"［＃地図1（map.gif）入る］", "<figure class=\"kirune-figure\"><img src=\"map.gif\" alt=\"地図1\" /></figure>",
     "figure"},
    {"［＃「港の&景」のキャプション付きの図（p.png）入る］",
     "<figure class=\"kirune-figure\"><img src=\"p.png\" alt=\"港の&amp;景\" /><figcaption class=\"kirune-caption\">"
     "港の&amp;景</figcaption></figure>",
     "figure"},
    // captions
    {"港［＃「港」はキャプション］", p(span("kirune-caption", "港")), "caption"},
    {"［＃キャプション］港［＃キャプション終わり］", p(span("kirune-caption", "港")), "caption"},
    {"［＃ここからキャプション］\n港\n［＃ここでキャプション終わり］", div("kirune-caption", "港"), "caption"},
    // page centring
    {"［＃ページの左右中央］\n扉", "<div class=\"kirune-page-centre\">\n" + p("扉") + "</div>", "pageCentre"},
    // editor's notes: hidden, the note on an adjacent target
    {"杜［＃「杜」は底本では「社」］",
     p("<span class=\"kirune-editor-note\" title=\"社\">杜</span>" + hidden("［＃「杜」は底本では「社」］")), "editorNote"},
    {"杜［＃「杜」はママ］", p(span("kirune-editor-note", "杜") + hidden("［＃「杜」はママ］")), "editorNote"},
    {"杜［＃「杜」は底本では「社」と誤記］",
     p("<span class=\"kirune-editor-note\" title=\"社\">杜</span>" + hidden("［＃「杜」は底本では「社」と誤記］")), "editorNote"},
    {"杜［＃「杜」は底本では「社」と誤植］",
     p("<span class=\"kirune-editor-note\" title=\"社\">杜</span>" + hidden("［＃「杜」は底本では「社」と誤植］")), "editorNote"},
    {"杜［＃「杜」は初出では「社」］",
     p("<span class=\"kirune-editor-note\" title=\"社\">杜</span>" + hidden("［＃「杜」は初出では「社」］")), "editorNote"},
    {"杜［＃「杜」は、『森の本』では「社」］",
     p("<span class=\"kirune-editor-note\" title=\"社\">杜</span>" + hidden("［＃「杜」は、『森の本』では「社」］")),
     "editorNote"},
    {"杜［＃「杜」に「ママ」注記］", p(span("kirune-editor-note", "杜") + hidden("［＃「杜」に「ママ」注記］")), "editorNote"},
    {"杜［＃ルビは「杜」にかかる］", p("杜" + hidden("［＃ルビは「杜」にかかる］")), "editorNote"},
    {"杜［＃ルビの「もり」は底本では「もリ」］", p("杜" + hidden("［＃ルビの「もり」は底本では「もリ」］")), "editorNote"},
    {"杜［＃ルビの「もり」はママ］", p("杜" + hidden("［＃ルビの「もり」はママ］")), "editorNote"},
    {"杜［＃「杜」は底本では欠落］", p("杜" + hidden("［＃「杜」は底本では欠落］")), "editorNote"},
    {"Ⅲ［＃「Ⅲ」はローマ数字、1-13-23］", p("Ⅲ" + hidden("［＃「Ⅲ」はローマ数字、1-13-23］")), "editorNote"},
    {"［＃本文終わり］", p(hidden("［＃本文終わり］")), "editorNote"},
};

// The repetition marks are the real characters in the lenient fragment; the
// notation keeps the source's form, and strict reading the text as it is.
TEST(Vocabulary, RepetitionMarks) {
  const std::string source = "いよ／＼ますます／″＼に／＼\n／ ＼／";
  const kirune::Document doc = kirune::parse_text(source, ParseOptions::lenient());
  EXPECT_EQ(doc.html(), p("いよ〳〵ますます〴〵に〳〵<br />\n／ ＼／"));
  EXPECT_EQ(doc.render(kirune::Format::notation), source);
  EXPECT_EQ(kirune::parse_text(source).html(), p("いよ／＼ますます／″＼に／＼<br />\n／ ＼／"));
}

TEST(Vocabulary, FragmentOfEveryForm) {
  for (const Row& row : kFragment) {
    const kirune::Document doc = kirune::parse_text(row.source, ParseOptions::lenient());
    EXPECT_EQ(doc.html(), row.html) << row.source;
    // The notation writes the source back (a block of the grammar's own and
    // an illustration stand between empty lines) and reads as the same HTML.
    const std::string notation = doc.render(kirune::Format::notation);
    if (row.source.find("ここで字下げ終わり") == std::string::npos && row.source.find("入る］") == std::string::npos) {
      EXPECT_EQ(notation, row.source) << row.source;
    }
    EXPECT_EQ(kirune::parse_text(notation, ParseOptions::lenient()).html(), row.html) << row.source;
    bool named = false;
    for (const kirune::Node& n : doc.nodes()) named = named || n.kind_name() == row.wire;
    EXPECT_TRUE(named) << row.source;
    // The rule alone reads the form the same way.
    EXPECT_EQ(kirune::parse_text(row.source, vocabulary_only()).html(), row.html) << row.source;
    // Strict reading keeps it as an annotation, with no family.
    for (const kirune::Node& n : kirune::parse_text(row.source).nodes()) EXPECT_TRUE(n.family.empty()) << row.source;
  }
}

TEST(Vocabulary, SelfCheckCleanAndNotationAFixedPoint) {
  std::string all;
  for (const Row& row : kFragment) all += row.source + "\n";
  const kirune::test::Parsed parsed(all, kirune::ParseOptions::lenient());
  const kirune::Document once = kirune::parse_text(all, ParseOptions::lenient());
  EXPECT_TRUE(kirune::parse::self_check(parsed.doc).empty());
  const std::string notation = once.render(kirune::Format::notation);
  const kirune::Document twice = kirune::parse_text(notation, ParseOptions::lenient());
  EXPECT_EQ(twice.render(kirune::Format::notation), notation);
  EXPECT_EQ(twice.html(), once.html());
}

// Forms that must stay what they were, or fail as a whole.
TEST(Vocabulary, FormsTheTableDoesNotTake) {
  const struct {
    std::string source;
    std::string html;
  } cases[] = {
      // A target further back in the paragraph: the mark goes over its
      // last occurrence there.
      {"強い。そして［＃「強い」は太字］", p(span("kirune-bold", "強い") + "。そして")},
      // A target nowhere before: kept as it was.
      {"［＃「無い」は太字］", p(hidden("［＃「無い」は太字］"))},
      // Not an image: kept as it was.
      {"［＃図（fig.txt）入る］", p(hidden("［＃図（fig.txt）入る］"))},
      // The grammar's own forms come first.
      {"彼［＃「彼」に傍点］", p("<em class=\"kirune-bouten kirune-bouten-goma kirune-bouten-right\">彼</em>")},
      {"［＃挿絵（fig.png）入る］", "<!-- kirune_sashie -->"},
      // A close with nothing open writes nothing; an open left open ends
      // with its paragraph.
      {"あ［＃太字終わり］い", p("あい")},
      {"［＃太字］あ\n\nい", p(span("kirune-bold", "あ")) + p("い")},
      // Elements close inside out: a close of an outer one ends the inner.
      {"［＃太字］あ［＃斜体］い［＃太字終わり］う［＃斜体終わり］",
       p("<span class=\"kirune-bold\">あ<span class=\"kirune-italic\">い</span></span>う")},
      // A block close with no block open writes nothing.
      {"［＃ここで太字終わり］\nあ", p("あ")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kirune::parse_text(c.source, ParseOptions::lenient()).html(), c.html) << c.source;
  }
}

std::string ruby(const std::string& base, const std::string& reading) {
  return "<ruby>" + base + "<rp>(</rp><rt>" + reading + "</rt><rp>)</rp></ruby>";
}

// Ruby bases read widely, markup inside 〔…〕, gaiji whose description
// quotes: each with its rule alone and with all of lenient reading.
TEST(Vocabulary, TextAndBases) {
  ParseOptions bases;
  bases.wider_ruby_bases = true;
  ParseOptions brackets;
  brackets.markup_in_brackets = true;
  ParseOptions bases_in_brackets = bases;
  bases_in_brackets.markup_in_brackets = true;
  ParseOptions gaiji;
  gaiji.nested_gaiji_quotations = true;
  const struct {
    std::string source;
    ParseOptions rule;
    std::string html;
  } cases[] = {
      {"baiser《ベーゼ》", bases, p(ruby("baiser", "ベーゼ"))},
      {"彼のbaiser《ベーゼ》", bases, p("彼の" + ruby("baiser", "ベーゼ"))},
      {"ＳＯＳ《エスオーエス》", bases, p(ruby("ＳＯＳ", "エスオーエス"))},
      {"あのプロトプラズマ《原形質》", bases, p("あの" + ruby("プロトプラズマ", "原形質"))},
      {"六ヶ《むずか》しい", bases, p(ruby("六ヶ", "むずか") + "しい")},
      {"〇《まる》", bases, p(ruby("〇", "まる"))},
      {"Ελλάς《ギリシャ》", bases, p(ruby("Ελλάς", "ギリシャ"))},
      {"Москва《モスクワ》", bases, p(ruby("Москва", "モスクワ"))},
      {"日本語ABC《エービーシー》", bases, p("日本語" + ruby("ABC", "エービーシー"))},
      // Kana or punctuation before 《 still needs ｜.
      {"ひらがな《よみ》", bases, p("ひらがな《よみ》")},
      {"。《よみ》", bases, p("。《よみ》")},
      // Markup inside 〔…〕 used as brackets.
      {"〔此辺温泉おほし。小湯《こゆ》といふあり。〕", brackets, p("〔此辺温泉おほし。" + ruby("小湯", "こゆ") + "といふあり。〕")},
      // An accent span under a reading, its letters as the base.
      {"〔Bohe`me〕《ボエエム》", bases_in_brackets, p(ruby("Bohème", "ボエエム"))},
      // The description runs from the first 「 to its partner.
      {"※［＃「魚＋（「孚」の「子」に代えて「女」）」、第4水準2-93-47］", gaiji,
       p("<span class=\"kirune-gaiji\" data-codepoint=\"U+9BBE\">\xE9\xAE\xBE</span>")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kirune::parse_text(c.source, c.rule).html(), c.html) << c.source;
    EXPECT_EQ(kirune::parse_text(c.source, ParseOptions::lenient()).html(), c.html) << c.source;
    const kirune::Document doc = kirune::parse_text(c.source, ParseOptions::lenient());
    EXPECT_EQ(kirune::parse_text(doc.render(kirune::Format::notation), ParseOptions::lenient()).html(), c.html) << c.source;
  }
}

// The heading forms the reading outputs make headings of are recognised in
// every mode; the styled ones (同行, 窓) and lookalikes are not among them.
TEST(Vocabulary, HeadingFormsInEveryMode) {
  const std::string text =
      "［＃大見出し］第一［＃大見出し終わり］\n［＃ここから小見出し］\n一\n［＃ここで小見出し終わり］\n"
      "［＃窓大見出し］x［＃窓大見出し終わり］［＃ここから中見出し終わり］［＃大見出しだ］［＃ここで中見出し］";
  using kirune::syntax::Shape;
  const std::vector<std::pair<Shape, int>> expected = {
      {Shape::Open, 1}, {Shape::Close, 1}, {Shape::BlockOpen, 3}, {Shape::BlockClose, 3}};
  for (const kirune::ParseOptions leniency : {kirune::ParseOptions{}, kirune::ParseOptions::lenient()}) {
    const kirune::test::Parsed parsed(text, leniency);
    std::vector<std::pair<Shape, int>> found;
    for (const kirune::parse::SourceNode& n : parsed.doc.source_nodes) {
      if (n.entry.node.kind != kirune::core::NodeKind::annotation) continue;
      const auto& a = n.entry.node.as<kirune::syntax::AnnotationNode>();
      if (a.heading_level > 0) found.emplace_back(a.heading_shape, a.heading_level);
    }
    EXPECT_EQ(found, expected) << leniency.wider_vocabulary;
  }
}

// An illustration with a size, or with another description, is looked up
// by its file name alone in the reading outputs.
class OneImage : public kirune::ImageSource {
 public:
  std::optional<std::string> read(std::string_view name) const override {
    if (name != "fig1.gif") return std::nullopt;
    return std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00", 16);
  }
};

TEST(Vocabulary, ReadingOutputsFindSizedIllustrations) {
  const kirune::Document doc =
      kirune::parse_text("本文\n［＃挿絵（fig1.gif、横480×縦418）入る］\n［＃図（fig1.gif）入る］\n", ParseOptions::lenient());
  const OneImage images;
  std::vector<std::string> warnings;
  kirune::PageOptions options;
  options.images = &images;
  options.warn = [&](std::string_view w) { warnings.emplace_back(w); };
  const std::string page = doc.render(options);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(page.find("<div class=\"kirune-sashie kirune-sashie-missing\">"), std::string::npos);
  EXPECT_NE(page.find("data:image/gif"), std::string::npos);
}

TEST(Vocabulary, NearestForm) {
  const struct {
    std::string body;
    std::string form;
  } cases[] = {
      {"改頁する", "改ページ"},
      {"ここから太子", "ここから太字"},
      {"太字終り", "太字終わり"},
      {"改丁目", "改丁"},
      // as near to 改丁 as to 改段, and no break: a line feed is no page
      {"改行", ""},
      // nearest to 改丁 alone, but naming no break
      {"本丁", ""},
      {"ページの左右中心", "ページの左右中央"},
      {"まったく別の注記です", ""},
      {"改ページ", ""},  // a known form is no suggestion of itself
      {"改頁", ""},      // nor is lenient reading's spelling of one
  };
  for (const auto& c : cases) EXPECT_EQ(kirune::parse::classify::nearest_form(c.body), c.form) << c.body;
}

TEST(Vocabulary, CheckWarnsOnlyAboutWhatIsUnknown) {
  std::string all;
  for (const Row& row : kFragment) all += row.source + "\n";
  all += "［＃ここから２字下げ、折り返して３字下げ］\nあ\n［＃ここで字下げ終わり］\n［＃改頁する］\n";
  const kirune::Document doc = kirune::parse_text(all, ParseOptions::lenient());
  std::vector<std::string> messages;
  for (const kirune::Finding& f : doc.findings()) {
    if (f.severity != kirune::FindingSeverity::note) messages.push_back(f.message);
  }
  const std::vector<std::string> expected = {"annotation not recognised: ［＃改頁する］ (did you mean ［＃改ページ］?)"};
  EXPECT_EQ(messages, expected);
  // Strict checking has no suggestion.
  bool plain = false;
  for (const kirune::Finding& f : kirune::parse_text("［＃改頁］").findings()) {
    plain = plain || f.message == "annotation not recognised: ［＃改頁］";
  }
  EXPECT_TRUE(plain);
}

// The texts' spellings of the grammar's forms: read as the grammar's form
// in lenient reading (and written back in its spelling), kept as an
// annotation in strict reading.
TEST(Vocabulary, OtherSpellingsOfGrammarForms) {
  const struct {
    std::string source, lenient, notation;
  } cases[] = {
      {"前［＃改頁］後", "<p>前</p>\n<div class=\"kirune-page-break\"></div>\n<p>後</p>\n", "前\n\n［＃改ページ］\n\n後"},
      {"字［＃地より２字上げ］", p("字<span class=\"kirune-align-end kirune-align-end-2\" data-offset=\"2\"></span>"),
       "字［＃地から2字上げ］"},
      {"［＃ここから地より２字上げ］\n右\n［＃ここで字上げ終わり］",
       "<div class=\"kirune-container kirune-container-align-end\" data-offset=\"2\">\n<p>右</p>\n</div>",
       "\n\n［＃ここから地から2字上げ］\n\n右\n\n［＃ここで地付き終わり］\n\n"},
      // the close ends an end-aligned block of the grammar's spelling too
      {"［＃ここから地付き］\n右\n［＃ここで字上げ終わり］",
       "<div class=\"kirune-container kirune-container-align-end\" data-offset=\"0\">\n<p>右</p>\n</div>",
       "\n\n［＃ここから地付き］\n\n右\n\n［＃ここで地付き終わり］\n\n"},
  };
  for (const auto& c : cases) {
    const kirune::Document doc = kirune::parse_text(c.source, ParseOptions::lenient());
    EXPECT_EQ(doc.html(), c.lenient) << c.source;
    EXPECT_EQ(doc.render(kirune::Format::notation), c.notation) << c.source;
    EXPECT_EQ(kirune::parse_text(c.notation, ParseOptions::lenient()).html(), c.lenient) << c.source;
    EXPECT_EQ(kirune::parse_text(c.source, vocabulary_only()).html(), c.lenient) << c.source;
    // Strict reading keeps the spelling (the last construct of each case) as an annotation.
    const kirune::Document strict = kirune::parse_text(c.source);
    ASSERT_FALSE(strict.nodes().empty()) << c.source;
    EXPECT_EQ(strict.nodes().back().kind, kirune::NodeKind::annotation) << c.source;
  }
  EXPECT_EQ(kirune::parse_text("前［＃改頁］後").html(),
            p("前<span class=\"kirune-annotation\" hidden>［＃改頁］</span>後"));
}

// The symbol-explanation block between ruler lines: of ten or more of one
// of - = _ in every reading, of five or more hyphens in lenient reading.
TEST(Vocabulary, ExplanationBlockRulers) {
  const struct {
    std::string ruler;
    bool strict, lenient;  // whether the block is found
  } cases[] = {
      {"----------", true, true}, {"==========", true, true}, {"-----", false, true}, {"  ------  ", false, true},
      {"----", false, false},     {"=====", false, false},    {"_____", false, false}, {"--- --", false, false},
  };
  for (const auto& c : cases) {
    const std::string text = "題\n作者\n\n" + c.ruler + "\n記号の説明\n" + c.ruler + "\n本文\n";
    for (const bool lenient : {false, true}) {
      const kirune::Document doc = kirune::parse_text(text, lenient ? ParseOptions::lenient() : ParseOptions{});
      const std::string plain = doc.render(kirune::TextOptions{});
      EXPECT_EQ(plain.find("記号の説明") == std::string::npos, lenient ? c.lenient : c.strict)
          << c.ruler << (lenient ? " (lenient)" : " (strict)") << "\n" << plain;
    }
  }
  // The rule alone finds the block.
  ParseOptions rulers;
  rulers.short_rulers = true;
  EXPECT_EQ(kirune::parse_text("題\n\n-----\n説明\n-----\n本文\n", rulers).render(kirune::TextOptions{}).find("説明"),
            std::string::npos);
}

TEST(Vocabulary, CheckSkipsTheSymbolExplanationBlock) {
  const std::string ruler = "-------------------------------------------------------\n";
  const std::string text = "題\n作者\n\n" + ruler + "［＃］：入力者注\n［＃謎の注記］\n" + ruler + "本文［＃謎の注記］\n";
  const kirune::Document doc = kirune::parse_text(text, ParseOptions::lenient());
  std::vector<std::uint32_t> lines;
  for (const kirune::Finding& f : doc.findings()) lines.push_back(f.start.line);
  EXPECT_EQ(lines, std::vector<std::uint32_t>{8});
}

}  // namespace
