// The reading outputs through the public interface: plain text, and the
// standalone page's book structure (title page, headings, contents, notes
// block, colophon, illustrations).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "kirune/kirune.h"

namespace {

using kirune::ParseOptions;
using kirune::RubyText;

std::string text_of(const std::string& source, kirune::TextOptions options = {},
                    ParseOptions parse = ParseOptions::lenient()) {
  return kirune::parse_text(source, parse).render(options);
}

struct TextCase {
  const char* what;
  std::string source;
  std::string expected;
  kirune::TextOptions options = {};
};

constexpr std::string_view kRealStyle =
    "作品名\n"
    "著者名\n"
    "\n"
    "-------------------------------------------------------\n"
    "【テキスト中に現れる記号について】\n"
    "《》：ルビ\n"
    "-------------------------------------------------------\n"
    "\n"
    "　本文《ほんぶん》。\n"
    "\n"
    "底本：「作品名」出版社\n"
    "入力：誰か\n";

TEST(PlainText, EachConstructGivesItsWords) {
  const TextCase cases[] = {
      {"ruby base", "漢字《かんじ》と｜振り仮名《ふりがな》\n", "漢字と振り仮名\n"},
      {"ruby paren", "漢字《かんじ》と｜振り仮名《ふりがな》\n", "漢字（かんじ）と振り仮名（ふりがな）\n", {RubyText::paren, false}},
      {"ruby with a gaiji in its reading", "字《※［＃「丸2」、U+2461］じ》", "字（②じ）\n", {RubyText::paren, false}},
      {"emphasis once; a mark whose target was not in front gives nothing",
       "胡麻［＃「胡麻」に傍点］です。胡麻が［＃「胡麻」に傍点］\n", "胡麻です。胡麻が\n"},
      {"vertical-in-horizontal", "第12［＃「12」は縦中横］回", "第12回\n"},
      {"heading hints give nothing", "［＃５字下げ］第一章［＃「第一章」は中見出し］\n", "第一章\n"},
      {"warichu in parentheses", "本文［＃割り注］注記［＃割り注終わり］の中", "本文（注記）の中\n"},
      {"annotations, kaeriten, okurigana, indents and alignments give nothing",
       "学［＃二］而時習［＃一］之［＃（ト）］。注［＃ここに注記］\n［＃３字下げ］下げ\n地付き［＃地付き］\n上げ［＃地から２字上げ］\n",
       "学而時習之。注\n下げ\n地付き\n上げ\n"},
      {"container lines stay as empty lines",
       "［＃ここから２字下げ］\nあ\n［＃ここで字下げ終わり］\n［＃罫囲み］\nい\n［＃罫囲み終わり］", "\nあ\n\n\nい\n\n"},
      {"a page or section break is an empty line", "a\n［＃改ページ］\nb\n［＃改丁］\nc", "a\n\nb\n\nc\n"},
      {"a break inside a line still makes an empty line", "a［＃改ページ］b", "a\n\nb\n"},
      {"an illustration gives nothing", "前\n［＃挿絵（fig1.png）入る］\n後\n", "前\n\n後\n"},
      {"gaiji: resolved characters or the geta mark",
       "※［＃「丸1」、U+2460］と※［＃「見つからない字」、第3水準1-99-99］", "①と〓\n"},
      {"accents composed, their brackets left out; other 〔〕 kept", "〔cafe'〕と〔nai:ve〕、〔注〕", "caféとnaïve、〔注〕\n"},
      {"double angle brackets give their words", "《《大切に》》", "大切に\n"},
      {"block headings: their marks give nothing",
       "［＃ここから中見出し］\n見出し\n［＃ここで中見出し終わり］\n［＃大見出し］章［＃大見出し終わり］", "\n見出し\n\n章\n"},
      {"line feeds: CRLF in, LF out; a last line without LF gets one", "a\r\nb\r\n\r\nc", "a\nb\n\nc\n"},
      {"empty text", "", ""},
      {"one empty line", "\n", "\n"},
      {"the symbol block is left out, title and author kept", std::string(kRealStyle),
       "作品名\n著者名\n\n　本文。\n\n底本：「作品名」出版社\n入力：誰か\n"},
      {"body only: no title, author or colophon", std::string(kRealStyle), "　本文。\n\n", {RubyText::base, true}},
  };
  for (const TextCase& c : cases) EXPECT_EQ(text_of(c.source, c.options), c.expected) << c.what;
}

// Lenient reading's vocabulary: the words its marks stand around, never the
// marks; a note beside the text as a ruby's reading; the repetition marks as
// their characters.
TEST(PlainText, TheWiderVocabularyGivesItsWords) {
  const TextCase cases[] = {
      {"styles, sizes, scripts and small writing",
       "強い［＃「強い」は太字］［＃斜体］斜め［＃斜体終わり］大［＃「大」は２段階大きな文字］x2［＃「2」は上付き小文字］"
       "［＃行右小書き］ヶ［＃行右小書き終わり］",
       "強い斜め大x2ヶ\n"},
      {"horizontal and tate-chu-yoko", "ABC［＃「ABC」は横組み］と12［＃「12」は縦中横、行右小書き］", "ABCと12\n"},
      {"blocks keep their lines", "［＃ここから太字］\n強い\n［＃ここで太字終わり］\n後", "\n強い\n\n後\n"},
      {"emphasis pairs, boxes and headings with a style",
       "［＃傍点］点［＃傍点終わり］囲［＃「囲」は罫囲み］一［＃「一」は同行中見出し］本文", "点囲一本文\n"},
      {"hanging indents give their lines", "［＃改行天付き、折り返して２字下げ］い\n［＃天から３字下げ］う", "い\nう\n"},
      {"captions give their words, illustrations nothing",
       "［＃「港」のキャプション付きの図（p.png、横１×縦２）入る］\n港［＃「港」はキャプション］", "\n港\n"},
      {"notes beside the text give their base",
       "本［＃「本」に「ママ」の注記］［＃左に注記付き］文［＃左に「ぶん」の注記付き終わり］", "本文\n"},
      {"notes beside the text in parentheses, as rubies",
       "本［＃「本」に「ママ」の注記］［＃左に注記付き］文［＃左に「ぶん」の注記付き終わり］、漢《かん》",
       "本（ママ）文（ぶん）、漢（かん）\n", {RubyText::paren, false}},
      {"editor's notes and centred pages give nothing", "杜［＃「杜」は底本では「社」］\n［＃ページの左右中央］\n扉",
       "杜\n\n扉\n"},
      {"repetition marks as their characters; slashes apart stay", "いよ／＼ますます／″＼、／ ＼",
       "いよ〳〵ますます〴〵、／ ＼\n"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(text_of(c.source, c.options), c.expected) << c.what;
  // Strict reading knows none of it.
  EXPECT_EQ(text_of("いよ／＼［＃「いよ」は太字］", {}, ParseOptions{}), "いよ／＼\n");
}

// An accent segment's brackets are left out when it holds Latin text, also
// when lenient reading's markup stands inside it; strict reading copies such
// a segment as it stands.
TEST(PlainText, AccentSegmentsSplitByMarkup) {
  struct Case {
    const char* what;
    std::string source;
    std::string lenient;
    std::string strict;
  };
  const Case cases[] = {
      {"a ruby inside", "〔abc｜de《x》〕", "abcde\n", "〔abc｜de《x》〕\n"},
      {"a ruby inside, then a segment of one run", "〔a｜b《x》〕〔cafe'〕", "abcafé\n", "〔a｜b《x》〕café\n"},
      {"an annotation inside", "〔caf［＃注記］e'〕", "café\n", "〔caf［＃注記］é〕\n"},
      {"a resolved gaiji inside", "〔caf※［＃「eアキュート」、U+00E9］〕", "café\n",
       "〔caf※［＃「eアキュート」、U+00E9］〕\n"},
      {"a ruby base that is no Latin text", "〔ab｜日本《にほん》〕", "〔ab日本〕\n", "〔ab｜日本《にほん》〕\n"},
      {"a segment over two lines", "〔ab\ncd〕", "〔ab\ncd〕\n", "〔ab\ncd〕\n"},
      {"a break inside", "〔ab［＃改ページ］cd〕", "〔ab\n\ncd〕\n", "〔ab［＃改ページ］cd〕\n"},
      {"nested: only the inner holds Latin text", "〔a〔b〕c〕", "〔abc〕\n", "〔abc〕\n"},
      {"no letter", "〔12〕〔〕", "〔12〕〔〕\n", "〔12〕〔〕\n"},
      {"unpaired brackets", "〕ab〔cd", "〕ab〔cd\n", "〕ab〔cd\n"},
      {"a segment in a ruby's base keeps its brackets", "｜〔cafe'〕《かふぇ》", "〔café〕\n", "｜café《かふぇ》\n"},
      {"a segment inside an annotation gives nothing", "字［＃「〔cafe'〕」の注記］", "字\n", "字\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(c.source), c.lenient) << c.what;
    EXPECT_EQ(text_of(c.source, {}, ParseOptions::strict()), c.strict) << c.what << " (strict)";
  }
  // The readings follow the words, outside the segment's words.
  EXPECT_EQ(text_of("〔abc｜de《x》〕", {RubyText::paren, false}), "abcde（x）\n");
}

TEST(PlainText, FollowsTheParseMode) {
  // Lenient: markup inside a quotation is read; strict: the quotation is
  // copied as it stands.
  EXPECT_EQ(text_of("「会話《かいわ》」"), "「会話」\n");
  EXPECT_EQ(text_of("「会話《かいわ》」", {}, ParseOptions::strict()), "「会話《かいわ》」\n");
}

TEST(PlainText, SinkGetsTheSameText) {
  const kirune::Document doc = kirune::parse_text(std::string(kRealStyle));
  std::string out = "> ";
  kirune::StringSink sink(out);
  doc.render(kirune::TextOptions{RubyText::paren, true}, sink);
  EXPECT_EQ(out, "> 　本文（ほんぶん）。\n\n");
}

// ---------------------------------------------------------------------------
// The standalone page.

// What <main> holds.
std::string main_of(const std::string& page) {
  const std::string open = "<main class=\"kirune-text\">\n";
  const std::size_t a = page.find(open);
  const std::size_t b = page.rfind("</main>");
  if (a == std::string::npos || b == std::string::npos) return "(no main) " + page;
  return page.substr(a + open.size(), b - a - open.size());
}

std::string page_main(const std::string& source, kirune::PageOptions options = {}) {
  return main_of(kirune::parse_text(source, ParseOptions::lenient()).render(options));
}

TEST(ReaderPage, HeadingsOfEveryFormWithIdsAndContents) {
  const std::string source =
      "［＃５字下げ］一［＃「一」は中見出し］\n"
      "　本文。\n"
      "［＃大見出し］第二章［＃大見出し終わり］\n"
      "本文の第二［＃「第二」は小見出し］です。\n"
      "［＃ここから小見出し］\n"
      "見出しの\n"
      "二行目\n"
      "［＃ここで小見出し終わり］\n"
      "文中の［＃中見出し］見出し［＃中見出し終わり］です。\n"
      "見出し［＃「本文」は大見出し］にならない。\n";
  EXPECT_EQ(page_main(source),
            "<nav class=\"kirune-contents\">\n<h2 class=\"kirune-contents-title\">目次</h2>\n"
            "<ol>\n"
            "<li><a href=\"#kirune-heading-1\">一</a></li>\n"
            "<li><a href=\"#kirune-heading-2\">第二章</a>\n"
            "<ol>\n"
            "<li><a href=\"#kirune-heading-3\">見出しの　二行目</a></li>\n"
            "</ol>\n"
            "</li>\n"
            "</ol>\n"
            "</nav>\n"
            "<h3 class=\"kirune-heading kirune-heading-medium\" id=\"kirune-heading-1\">一</h3>\n"
            "<p>　本文。</p>\n"
            "<h2 class=\"kirune-heading kirune-heading-large\" id=\"kirune-heading-2\">第二章</h2>\n"
            "<p>本文の<span class=\"kirune-heading kirune-heading-small\">第二</span>です。</p>\n"
            "<h4 class=\"kirune-heading kirune-heading-small\" id=\"kirune-heading-3\">見出しの<br />二行目</h4>\n"
            "<p>文中の<span class=\"kirune-heading kirune-heading-medium\">見出し</span>です。<br />\n"
            "見出し<span class=\"kirune-annotation\" hidden>［＃「本文」は大見出し］</span>にならない。</p>\n");
}

TEST(ReaderPage, HeadingLineKeepsItsRubyAndDropsItsIndent) {
  EXPECT_EQ(page_main("　［＃３字下げ］第一章　吾輩《わがはい》［＃「第一章　吾輩」は大見出し］　\n本文"),
            "<nav class=\"kirune-contents\">\n<h2 class=\"kirune-contents-title\">目次</h2>\n<ol>\n"
            "<li><a href=\"#kirune-heading-1\">第一章　吾輩</a></li>\n</ol>\n</nav>\n"
            "<h2 class=\"kirune-heading kirune-heading-large\" id=\"kirune-heading-1\">"
            "第一章　<ruby>吾輩<rp>(</rp><rt>わがはい</rt><rp>)</rp></ruby></h2>\n"
            "<p>本文</p>\n");
}

TEST(ReaderPage, TitlePageNotesAndColophon) {
  const std::string body =
      "<p>　<ruby>本文<rp>(</rp><rt>ほんぶん</rt><rp>)</rp></ruby>。</p>\n"
      "<section class=\"kirune-colophon\">\n"
      "<p>底本：「作品名」出版社<br />\n"
      "入力：誰か</p>\n"
      "</section>\n";
  EXPECT_EQ(page_main(std::string(kRealStyle)),
            "<section class=\"kirune-title-page\">\n<h1 class=\"kirune-title\">作品名</h1>\n"
            "<p class=\"kirune-author\">著者名</p>\n</section>\n" + body);

  kirune::PageOptions keep;
  keep.keep_notes = true;
  keep.title = "別題 & <副>";
  keep.author = "別人";
  EXPECT_EQ(page_main(std::string(kRealStyle), keep),
            "<section class=\"kirune-title-page\">\n<h1 class=\"kirune-title\">別題 &amp; &lt;副&gt;</h1>\n"
            "<p class=\"kirune-author\">別人</p>\n</section>\n"
            "<p>-------------------------------------------------------<br />\n"
            "【テキスト中に現れる記号について】<br />\n"
            "《》：ルビ</p>\n"
            "<p>-------------------------------------------------------</p>\n" + body);

  const std::string page = kirune::parse_text(std::string(kRealStyle)).render(kirune::PageOptions{});
  EXPECT_NE(page.find("<title>作品名</title>"), std::string::npos);
}

TEST(ReaderPage, WithoutFrontMatterTheFallbackTitleNamesThePage) {
  kirune::PageOptions options;
  options.fallback_title = "file.txt";
  // An indented first line, a first line followed by text with no empty
  // line, and first lines with nothing after them are no title.
  const std::string sources[] = {"　吾輩は猫である。\n\n本文", "題\n本文が続く長い段落である。" + std::string(60, 'x'), "題\n著者\n"};
  for (const std::string& source : sources) {
    const std::string page = kirune::parse_text(source).render(options);
    EXPECT_NE(page.find("<title>file.txt</title>"), std::string::npos) << source;
    EXPECT_EQ(page.find("<section class=\"kirune-title-page\""), std::string::npos) << source;
  }
}

class MapImages final : public kirune::ImageSource {
 public:
  explicit MapImages(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  std::optional<std::string> read(std::string_view name) const override {
    ++reads;
    const auto it = files_.find(std::string(name));
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  mutable int reads = 0;

 private:
  std::map<std::string, std::string> files_;
};

// The first bytes of a 1×1 PNG: its signature and header chunk.
const std::string kPngHeader(
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
    "\x00\x90\x77\x53\xDE",
    33);

TEST(ReaderPage, IllustrationsInlineOrAPlaceholderWithOneWarning) {
  const MapImages images({{"fig.png", kPngHeader}, {"note.txt", "hello"}});
  std::vector<std::string> warnings;
  kirune::PageOptions options;
  options.images = &images;
  options.warn = [&](std::string_view line) { warnings.emplace_back(line); };
  const std::string source =
      "前の段落\n［＃挿絵（fig.png）入る］\n［＃挿絵（gone.png）入る］\n［＃挿絵（note.txt）入る］\n"
      "［＃挿絵（fig.png）入る］\n［＃挿絵（gone.png）入る］\n";
  const std::string img =
      "<div class=\"kirune-sashie\"><img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1Pe\" "
      "alt=\"挿絵\" /></div>";
  const std::string gone = "<div class=\"kirune-sashie kirune-sashie-missing\">挿絵（gone.png）</div>";
  EXPECT_EQ(page_main(source, options),
            "<p>前の段落</p>\n" + img + "\n" + gone + "\n" +
                "<div class=\"kirune-sashie kirune-sashie-missing\">挿絵（note.txt）</div>\n" + img + "\n" + gone + "\n");
  EXPECT_EQ(warnings, (std::vector<std::string>{"illustration gone.png not found",
                                                "illustration note.txt is not a PNG, JPEG or GIF image"}));
  EXPECT_EQ(images.reads, 3);  // each name is looked up once

  // Without a source every illustration is a placeholder.
  warnings.clear();
  options.images = nullptr;
  EXPECT_EQ(page_main("［＃挿絵（fig.png）入る］", options),
            "<div class=\"kirune-sashie kirune-sashie-missing\">挿絵（fig.png）</div>\n");
  EXPECT_EQ(warnings, (std::vector<std::string>{"illustration fig.png not found"}));
}

// Illustrations the wider vocabulary reads: a figure with the image inline,
// its size and its description; the placeholder when it cannot be shown.
// The size is no part of the name looked up.
TEST(ReaderPage, FiguresWithTheirSizeAndCaption) {
  const MapImages images({{"fig.png", kPngHeader}});
  std::vector<std::string> warnings;
  kirune::PageOptions options;
  options.images = &images;
  options.warn = [&](std::string_view line) { warnings.emplace_back(line); };
  const std::string source =
      "［＃挿絵（fig.png、横480×縦418）入る］\n［＃「港の&景」のキャプション付きの図（fig.png）入る］\n"
      "［＃写真（gone.jpg）入る］\n［＃「浜」のキャプション付きの写真（gone.jpg）入る］\n";
  const std::string src = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1Pe";
  const std::string gone = "<div class=\"kirune-sashie kirune-sashie-missing\">挿絵（gone.jpg）</div>";
  EXPECT_EQ(page_main(source, options),
            "<figure class=\"kirune-figure\"><img src=\"" + src + "\" alt=\"挿絵\" width=\"480\" height=\"418\" />"
            "</figure>\n<figure class=\"kirune-figure\"><img src=\"" + src + "\" alt=\"港の&amp;景\" />"
            "<figcaption class=\"kirune-caption\">港の&amp;景</figcaption></figure>\n" + gone + "\n"
            "<figure class=\"kirune-figure\">" + gone + "<figcaption class=\"kirune-caption\">浜</figcaption></figure>\n");
  EXPECT_EQ(warnings, std::vector<std::string>{"illustration gone.jpg not found"});
  EXPECT_EQ(images.reads, 2);
}

// Run-in and window headings stand in their paragraphs with anchors, and
// join the contents in text order with the other headings; the elements
// the vocabulary opens inside a heading span end with it.
TEST(ReaderPage, HeadingsWithAStyleJoinTheContents) {
  const std::string source =
      "［＃中見出し］章［＃中見出し終わり］\n"
      "一［＃「一」は同行小見出し］本文\n"
      "［＃窓小見出し］窓［＃窓小見出し終わり］文\n"
      "文中の［＃小見出し］見［＃太字］出［＃小見出し終わり］し［＃太字終わり］\n";
  EXPECT_EQ(page_main(source),
            "<nav class=\"kirune-contents\">\n<h2 class=\"kirune-contents-title\">目次</h2>\n<ol>\n"
            "<li><a href=\"#kirune-heading-1\">章</a>\n<ol>\n"
            "<li><a href=\"#kirune-heading-2\">一</a></li>\n"
            "<li><a href=\"#kirune-heading-3\">窓</a></li>\n</ol>\n</li>\n</ol>\n</nav>\n"
            "<h3 class=\"kirune-heading kirune-heading-medium\" id=\"kirune-heading-1\">章</h3>\n"
            "<p><span class=\"kirune-heading kirune-heading-small kirune-heading-run-in\" id=\"kirune-heading-2\">一</span>"
            "本文<br />\n"
            "<span class=\"kirune-heading kirune-heading-small kirune-heading-window\" id=\"kirune-heading-3\">窓</span>"
            "文<br />\n"
            "文中の<span class=\"kirune-heading kirune-heading-small\">見<span class=\"kirune-bold\">出</span></span>し</p>\n");
}

// A centred page: a block from its mark to the next break.
TEST(ReaderPage, ACentredPageIsABlockToTheNextBreak) {
  EXPECT_EQ(page_main("前\n［＃ページの左右中央］\n扉\n二行目\n［＃改ページ］\n後"),
            "<p>前</p>\n<div class=\"kirune-page-centre\">\n<p>扉<br />\n二行目</p>\n</div>\n"
            "<div class=\"kirune-page-break\"></div>\n<p>後</p>\n");
}

using kirune::test::slurp;

// Without headings, title lines, illustrations or a colophon, the page's
// text is the fragment itself: the reader walks the lines with the
// fragment's paragraph rules.
// Removes the first occurrence of `what` from `text`.
std::string without(std::string text, std::string_view what) {
  const std::size_t at = text.find(what);
  if (at != std::string::npos) text.erase(at, what.size());
  return text;
}

TEST(ReaderPage, WithoutBookStructureTheTextIsTheFragment) {
  // The samples without their heading, illustration and the lines that are
  // end-aligned or indented (below).
  std::string every = slurp(KIRUNE_SAMPLES_DIR "/every-construct.txt");
  every = every.substr(every.find('\n') + 1);
  for (const std::string_view line : {"［＃挿絵（fig1.png）入る］\n", "［＃３字下げ］三字下げた一行。\n",
                                      "地付きの一行［＃地付き］\n", "二字上げの一行［＃地から２字上げ］\n"}) {
    ASSERT_NE(every.find(line), std::string::npos) << line;
    every = without(every, line);
  }
  const std::string sample = without(slurp(KIRUNE_SAMPLES_DIR "/sample.txt"), "［＃地から２字上げ］（了）");
  const std::string sources[] = {
      sample, every, "", "a", "a\n", "a\nb", "　a\n\nb", "　a\n\n\n\nb", "\n\na",
      "a［＃改ページ］b", "a\n［＃改ページ］\n\n［＃改丁］\nb", "［＃ここから２字下げ］\na\n［＃ここで字下げ終わり］",
      "［＃ここで字下げ終わり］a", "a［＃ここで字下げ終わり］b", "［＃ここから２字下げ］a\n［＃罫囲み］b", "　a［＃割り注］b\nc［＃割り注終わり］d",
      "x［＃３字下げ］y\nz", "<&>\"'", "［＃ここから２字下げ］［＃ここから２字下げ］\n\n［＃ここで字下げ終わり］"};
  for (const std::string& source : sources) {
    for (const ParseOptions parse : {ParseOptions::strict(), ParseOptions::lenient()}) {
      const kirune::Document doc = kirune::parse_text(source, parse);
      std::string fragment = doc.html();
      if (!fragment.empty() && fragment.back() != '\n') fragment.push_back('\n');
      EXPECT_EQ(main_of(doc.render(kirune::PageOptions{})), fragment) << source;
    }
  }
}

// A line that is end-aligned or indented is a block of its own inside its
// paragraph, with no <br /> on either side; the paragraph's other lines are
// written as in the fragment.
// The page's body and the fragment are one writer's: the same bytes for
// the wider vocabulary's blocks and inline elements, stray closes, and
// centred pages (which end at a page break, at the end of a container
// around them, at the next centred page or at the end), whole and streamed.
TEST(ReaderPage, TheFragmentAndThePageWriteOneBody) {
  struct Chunks final : kirune::Sink {
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
  };
  const std::string sources[] = {
      "前\n［＃ページの左右中央］\n扉\n二行目\n［＃改ページ］\n後",
      "［＃ページの左右中央］\n［＃ページの左右中央］\n扉\n［＃改丁］\n［＃ページの左右中央］\n次",
      "［＃ここから２字下げ］\n［＃ページの左右中央］\n扉\n［＃ここで字下げ終わり］\n後",
      "a\n［＃ページの左右中央］\n［＃ここから罫囲み］\n扉\n［＃改ページ］\nb",
      "［＃ページの左右中央］\n扉［＃割り注］c［＃改ページ］d［＃割り注終わり］e",
      "［＃ここから罫囲み］\na\nb\n［＃ここで罫囲み終わり］\nc",
      "［＃ここで罫囲み終わり］a\n［＃ここで字下げ終わり］\nb",
      "x\n［＃ここから罫囲み］\n［＃ここから罫囲み］\ny",
      "　［＃太字］a\nb［＃太字終わり］c［＃傍線］d\n\ne",
      "杜［＃「杜」は底本では「社」］と［＃ここから２字下げ、折り返して３字下げ］\n長い行\n［＃ここで字下げ終わり］",
      "［＃ここから２字下げ］\n［＃割り注］a\n［＃ここで字下げ終わり］\nb［＃割り注終わり］",
      "く／＼と／″＼\n",
      // A hanging indent that replaces the open indent block, on its line.
      "［＃ここから字下げ］［＃ここから改行天付き、折り返して２字下げ］",
      "［＃ここから２字下げ］\n一\n［＃ここから改行天付き、折り返して２字下げ］二\n［＃ここで字下げ終わり］"};
  for (const std::string& source : sources) {
    const kirune::Document doc = kirune::parse_text(source, ParseOptions::lenient());
    std::string fragment = doc.html();
    if (!fragment.empty() && fragment.back() != '\n') fragment.push_back('\n');
    EXPECT_EQ(main_of(doc.render(kirune::PageOptions{})), fragment) << source;
    EXPECT_EQ(fragment.find("kirune-page-centre\"></div>"), std::string::npos) << source;
    Chunks streamed;
    kirune::Parser().html(source, ParseOptions::lenient(), streamed);
    EXPECT_EQ(streamed.text, doc.html()) << source;
  }
}

TEST(ReaderPage, ACentredPageEndsWithTheContainerAroundIt) {
  const std::string body = "<div class=\"kirune-page-centre\">\n<p>扉</p>\n</div>\n";
  EXPECT_EQ(kirune::parse_text("［＃ここから２字下げ］\n［＃ページの左右中央］\n扉\n［＃ここで字下げ終わり］\n後",
                               ParseOptions::lenient())
                .html(),
            "<div class=\"kirune-container kirune-container-indent kirune-container-indent-2\" data-amount=\"2\">\n" +
                body + "</div>\n<p>後</p>\n");
  // With no container around it, a close is dropped and the page goes on.
  EXPECT_EQ(kirune::parse_text("［＃ページの左右中央］\n扉\n［＃ここで字下げ終わり］\n後", ParseOptions::lenient()).html(),
            "<div class=\"kirune-page-centre\">\n<p>扉</p>\n<p>後</p>\n</div>");
}

TEST(ReaderPage, AMarkedLineIsABlockOfItsOwn) {
  const std::string end0 = "<span class=\"kirune-align-end\" data-offset=\"0\"></span>";
  const std::string end2 = "<span class=\"kirune-align-end kirune-align-end-2\" data-offset=\"2\"></span>";
  const std::string line_end0 = "<span class=\"kirune-line kirune-line-align-end\" data-offset=\"0\">";
  const std::string line_end2 = "<span class=\"kirune-line kirune-line-align-end kirune-line-align-end-2\" data-offset=\"2\">";
  const struct {
    const char* source;
    std::string main;
  } cases[] = {
      {"a\n［＃３字下げ］b\nc",
       "<p>a\n<span class=\"kirune-line kirune-line-indent kirune-line-indent-3\" data-amount=\"3\">b</span>\nc</p>\n"},
      // An indent elsewhere in the line stays the fragment's space.
      {"a\nb［＃３字下げ］c",
       "<p>a<br />\nb<span class=\"kirune-indent kirune-indent-3\" data-amount=\"3\"></span>c</p>\n"},
      {"a\nb［＃地付き］\nc", "<p>a\n" + line_end0 + "b" + end0 + "</span>\nc</p>\n"},
      {"［＃地付き］b", "<p>" + line_end0 + end0 + "b</span></p>\n"},
      {"　［＃地から２字上げ］b", "<p>" + line_end2 + "　" + end2 + "b</span></p>\n"},
      // Words on both sides: those after the mark go to the line's end.
      {"a\nb［＃地から２字上げ］c",
       "<p>a\n<span class=\"kirune-line\">b" + end2 +
           "<span class=\"kirune-align-end-tail kirune-align-end-tail-2\">c</span></span></p>\n"},
      {"a［＃地付き］\nb［＃地付き］\nc",
       "<p>" + line_end0 + "a" + end0 + "</span>\n" + line_end0 + "b" + end0 + "</span>\nc</p>\n"},
      // The mark ahead of an indent.
      {"［＃３字下げ］a［＃地付き］", "<p>" + line_end0 +
                                      "<span class=\"kirune-indent kirune-indent-3\" data-amount=\"3\"></span>a" +
                                      end0 + "</span></p>\n"},
      // A line that begins inside a warichu is written as in the fragment;
      // one that opens a warichu closes it at its end.
      {"a［＃割り注］b\nc［＃割り注終わり］［＃地付き］",
       "<p>a<span class=\"kirune-warichu\">b<br />\nc</span>" + end0 + "</p>\n"},
      {"a［＃割り注］b［＃地付き］\nc［＃割り注終わり］",
       "<p>" + line_end0 + "a<span class=\"kirune-warichu\">b" + end0 + "</span></span>\nc</p>\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_main(c.source), c.main) << c.source;
    // The fragment stays as it was.
    EXPECT_EQ(kirune::parse_text(c.source, ParseOptions::lenient()).html().find("kirune-line"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// Streaming: the page and plain text reach a sink in pieces as they are
// written, never whole.

class ChunkSink final : public kirune::Sink {
 public:
  void write(std::string_view bytes) override {
    sizes.push_back(bytes.size());
    all.append(bytes);
  }
  std::size_t largest() const { return sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end()); }
  std::vector<std::size_t> sizes;
  std::string all;
};

TEST(ReadingOutputs, PageAndTextReachTheSinkInPieces) {
  std::string book = "長い本\n著者\n\n";
  for (int c = 1; c <= 20; ++c) {
    book += "第" + std::to_string(c) + "章［＃「第" + std::to_string(c) + "章」は中見出し］\n";
    for (int p = 0; p < 800; ++p) book += "　漢字《かんじ》と<&>の段落、｜振り仮名《ふりがな》［＃「段落」に傍点］。\n";
  }
  book += "\n底本：見本\n";
  // One line of 3 MB without a mark: a run that must be cut to stream.
  const std::string one_line(3 << 20, 'a');
  constexpr std::size_t kChunk = 256 * 1024;
  for (const std::string& source : {book, one_line}) {
    const kirune::Document doc = kirune::parse_text(source);
    ChunkSink page;
    doc.render(kirune::PageOptions{}, page);
    EXPECT_EQ(page.all, doc.render(kirune::PageOptions{}));
    EXPECT_GE(page.sizes.size(), page.all.size() / (2 * kChunk)) << source.size();
    EXPECT_LT(page.largest(), 2 * kChunk);
    EXPECT_TRUE(page.all.ends_with("</main>\n</body>\n</html>\n"));
  }
  const kirune::Document doc = kirune::parse_text(book);
  for (const kirune::TextOptions options : {kirune::TextOptions{}, kirune::TextOptions{RubyText::paren, true}}) {
    ChunkSink text;
    doc.render(options, text);
    EXPECT_EQ(text.all, doc.render(options));
    EXPECT_GE(text.sizes.size(), text.all.size() / (2 * kChunk));
    EXPECT_GT(text.sizes.size(), 2u);
    EXPECT_LT(text.largest(), 2 * kChunk);
  }
}

// The contents come before the text: the headings the page lists are the
// ones its body writes, in order, with the same ids.
TEST(ReadingOutputs, ContentsMatchTheHeadingsWritten) {
  const std::string source =
      "［＃ここから大見出し］\n一\n［＃ここで大見出し終わり］\n"
      "［＃中見出し］二［＃中見出し終わり］\n"
      "三［＃「三」は小見出し］\n"
      "-------------------------------------------------------\n"
      "四［＃「四」は中見出し］\n"
      "-------------------------------------------------------\n"
      "［＃ここから中見出し］\n閉じない\n";
  for (const bool keep : {false, true}) {
    kirune::PageOptions options;
    options.keep_notes = keep;
    const std::string page = page_main(source, options);
    std::vector<std::string> listed;
    for (std::size_t at = page.find("<a href=\"#"); at != std::string::npos; at = page.find("<a href=\"#", at + 1)) {
      listed.push_back(page.substr(at + 10, page.find('"', at + 10) - at - 10));
    }
    std::vector<std::string> written;
    for (std::size_t at = page.find(" id=\""); at != std::string::npos; at = page.find(" id=\"", at + 1)) {
      written.push_back(page.substr(at + 5, page.find('"', at + 5) - at - 5));
    }
    EXPECT_EQ(listed, written) << page;
    EXPECT_EQ(written.size(), keep ? 4u : 3u) << page;  // 四 stands in the symbol block; the last opens no pair
  }
}

}  // namespace
