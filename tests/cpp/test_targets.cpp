// Quoted targets as a reader sees them (lenient reading): the words before
// an annotation with ruby bases counted and readings not, gaiji as their
// characters; the mark over the nodes that hold the words; several marks on
// one target nested in the order written; a target earlier in the paragraph
// marked where it stands; a target not in the paragraph hidden and warned
// of. Strict reading stays as the grammar says.
#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

#include "kirune/kirune.h"
#include "kirune/parse/self_check.h"
#include "support.h"

namespace {

using kirune::ParseOptions;

// Parses short texts whose annotations quote words of the text, and compares the exact output. The
// kRows table drives the main test, which checks the HTML fragment, the findings, the self-check
// and a round trip through the notation. Further tests cover the limits on search and on pending
// marks, strict reading, and headings and emphasis in the page and the EPUB. For the book,
// epub_of() renders an archive, entry() unpacks one member and body_of() cuts out its body, so
// that only the text's own markup is compared.
const std::string kDot = "<em class=\"kirune-bouten kirune-bouten-goma kirune-bouten-right\">";

// The rp parentheses are what a browser without ruby support shows around the reading. Both
// arguments go in unescaped, so callers must pass text that needs no escaping.
std::string ruby(const std::string& base, const std::string& reading) {
  return "<ruby>" + base + "<rp>(</rp><rt>" + reading + "</rt><rp>)</rp></ruby>";
}

// One source text with everything the lenient reading must give for it. The html is compared as a
// whole, so any extra wrapper or missing newline fails the row.
struct Row {
  std::string name;
  std::string source;
  std::string html;     // the lenient fragment
  std::string warning;  // the one finding's kind, or empty for none
};

// Where a target covers only part of a ruby's base, the mark goes around the whole ruby: 「漢」 after
// 漢字《かんじ》 wraps all of 漢字. Of several marks on one target, the first written is innermost. A
// target that is not found leaves the text unmarked and keeps its annotation in a hidden span. In
// the gaiji row the quotation repeats the whole gaiji note, so one annotation is nested in
// another.
const Row kRows[] = {
    {"a target across one ruby", "　瞑想《めいそう》について［＃「瞑想について」に傍点］",
     "<p>　" + kDot + ruby("瞑想", "めいそう") + "について</em></p>\n", ""},
    {"a target across two rubies", "漢字《かんじ》と仮名《かな》［＃「漢字と仮名」に傍点］",
     "<p>" + kDot + ruby("漢字", "かんじ") + "と" + ruby("仮名", "かな") + "</em></p>\n", ""},
    {"a target ending inside a ruby's base", "漢字《かんじ》［＃「漢」に傍点］",
     "<p>" + kDot + ruby("漢字", "かんじ") + "</em></p>\n", ""},
    {"a target starting inside a ruby's base (a note beside the text)",
     "其駁雑《そのはくざつ》［＃「駁雑」の左に「トリマゼ」の注記］",
     "<p><ruby class=\"kirune-note kirune-note-left\">" + ruby("其駁雑", "そのはくざつ") +
         "<rp>(</rp><rt>トリマゼ</rt><rp>)</rp></ruby></p>\n",
     ""},
    {"a ruby's base not printed twice", "また寒氷《かんひやう》［＃「寒氷」に傍点］あり",
     "<p>また" + kDot + ruby("寒氷", "かんひやう") + "</em>あり</p>\n", ""},
    {"two marks on one target", "二月十日［＃「二月十日」に二重傍線］［＃「二月十日」は同行中見出し］",
     "<p><span class=\"kirune-heading kirune-heading-medium kirune-heading-run-in\">"
     "<em class=\"kirune-bouten kirune-bouten-double-under-line kirune-bouten-right\">二月十日</em></span></p>\n",
     ""},
    {"two marks over a ruby", "寒氷《かんひやう》［＃「寒氷」に傍点］［＃「寒氷」は太字］",
     "<p><span class=\"kirune-bold\">" + kDot + ruby("寒氷", "かんひやう") + "</em></span></p>\n", ""},
    {"a range target", "猫の目は青く、犬の耳《みみ》は長い［＃「猫」～「耳」に傍点］。",
     "<p>" + kDot + "猫の目は青く、犬の" + ruby("耳", "みみ") + "</em>は長い。</p>\n", ""},
    {"a range target whose end is missing", "猫の目［＃「猫」～「耳」に傍点］",
     "<p>猫の目<span class=\"kirune-annotation\" hidden>［＃「猫」～「耳」に傍点］</span></p>\n", "target_not_found"},
    {"a range heading", "第一章《だいいっしょう》　始まり［＃「第一」～「始まり」は大見出し］",
     "<p>" + ruby("第一章", "だいいっしょう") + "　始まり<!-- kirune_heading_hint --></p>\n", ""},
    {"a target earlier in the paragraph", "猫が犬を見た。そして［＃「犬」に傍点］",
     "<p>猫が" + kDot + "犬</em>を見た。そして</p>\n", ""},
    {"a target not in the paragraph", "猫が犬を見た。［＃「鳥」に傍点］",
     "<p>猫が犬を見た。<span class=\"kirune-annotation\" hidden>［＃「鳥」に傍点］</span></p>\n", "target_not_found"},
    {"a target on the line before", "犬\n猫［＃「犬」に傍点］",
     "<p>犬<br />\n猫<span class=\"kirune-annotation\" hidden>［＃「犬」に傍点］</span></p>\n", "target_not_found"},
    {"a target holding a gaiji",
     "※［＃「木＋世」、第3水準1-85-60］の花［＃「※［＃「木＋世」、第3水準1-85-60］の花」に傍点］",
     "<p>" + kDot + "<span class=\"kirune-gaiji\" data-codepoint=\"U+67FC\">柼</span>の花</em></p>\n", ""},
    {"a heading over a ruby", "［＃３字下げ］瞑想《めいそう》について［＃「瞑想について」は中見出し］",
     "<p><span class=\"kirune-indent kirune-indent-3\" data-amount=\"3\"></span>" + ruby("瞑想", "めいそう") +
         "について<!-- kirune_heading_hint --></p>\n",
     ""},
    {"repetition marks in marked words", "いろ／＼［＃「いろ／＼」に傍点］な",
     "<p>" + kDot + "いろ〳〵</em>な</p>\n", ""},
    {"repetition marks in tate-chu-yoko", "いろ／″＼［＃「いろ／″＼」は縦中横］",
     "<p><span class=\"kirune-tcy\">いろ〴〵</span></p>\n", ""},
    {"a style over a ruby", "寒氷《かんひやう》［＃「寒氷」は太字］",
     "<p><span class=\"kirune-bold\">" + ruby("寒氷", "かんひやう") + "</span></p>\n", ""},
    {"a size over a ruby", "寒氷《かんひやう》［＃「寒氷」は１段階大きな文字］",
     "<p><span class=\"kirune-larger kirune-larger-1\">" + ruby("寒氷", "かんひやう") + "</span></p>\n", ""},
    {"a script over a ruby", "寒氷《かんひやう》［＃「寒氷」は上付き小文字］",
     "<p><sup class=\"kirune-superscript\">" + ruby("寒氷", "かんひやう") + "</sup></p>\n", ""},
    {"tate-chu-yoko over a ruby", "寒氷《かんひやう》［＃「寒氷」は縦中横］",
     "<p><span class=\"kirune-tcy\">" + ruby("寒氷", "かんひやう") + "</span></p>\n", ""},
    {"a caption over a ruby", "寒氷《かんひやう》［＃「寒氷」はキャプション］",
     "<p><span class=\"kirune-caption\">" + ruby("寒氷", "かんひやう") + "</span></p>\n", ""},
    {"an editor's note over a ruby", "寒氷《かんひやう》［＃「寒氷」はママ］",
     "<p><span class=\"kirune-editor-note\">" + ruby("寒氷", "かんひやう") +
         "</span><span class=\"kirune-annotation\" hidden>［＃「寒氷」はママ］</span></p>\n",
     ""},
};

TEST(TargetsAsRead, LenientFragmentFindingsAndSelfCheck) {
  for (const Row& row : kRows) {
    const kirune::Document doc = kirune::parse_text(row.source, ParseOptions::lenient());
    EXPECT_EQ(doc.html(), row.html) << row.name;
    std::vector<std::string> kinds;
    for (const kirune::Finding& f : doc.findings()) {
      // Findings of the kind lenient_only are left out, so the warning column needs to name only
      // the others.
      if (f.kind_name() != "lenient_only") kinds.emplace_back(f.kind_name());
    }
    // Compares the complete list, so a second finding fails the row just as a wrong kind does.
    EXPECT_EQ(kinds, row.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.warning})
        << row.name;
    // self_check needs the parser's own document, so the source is parsed a second time through
    // the test helper.
    const kirune::test::Parsed parsed(row.source, ParseOptions::lenient());
    EXPECT_TRUE(kirune::parse::self_check(parsed.doc).empty()) << row.name;
    // The notation written back reads to the same fragment.
    EXPECT_EQ(kirune::parse_text(doc.render(kirune::Format::notation), ParseOptions::lenient()).html(), row.html) << row.name;
  }
}

// The search reads the last 4 KiB of the line as read: a target further
// back in a long paragraph is not looked for.
TEST(TargetsAsRead, TheSearchIsBoundedByAWindow) {
  // The target 犬 takes 3 bytes and 1300 kana take 3900, so near is 3903 bytes long, inside the
  // 4096-byte window.
  std::string near = "犬";
  for (int i = 0; i < 1300; ++i) near += "あ";
  std::string far = near;
  // Another 300 bytes make far 4203 bytes long, which leaves 犬 outside the window.
  for (int i = 0; i < 100; ++i) far += "あ";
  const auto findings = [](const std::string& text) {
    return kirune::parse_text(text + "［＃「犬」に傍点］", ParseOptions::lenient()).findings().size();
  };
  // The lambda counts findings of every kind, so zero means that the target was found and nothing
  // else was reported.
  EXPECT_EQ(findings(near), 0u);
  EXPECT_EQ(findings(far), 1u);
}

// A line holds back a bounded number of tokens: many marks on one word
// stay well formed, the first ones are placed, and those past the bound
// find no target and are warned about, never printing the word again.
TEST(TargetsAsRead, ALineOfManyMarksOnOneWordIsBounded) {
  // All 3000 annotations quote the same single word, so each one that is placed adds a layer
  // around it.
  std::string text = "猫";
  for (int i = 0; i < 3000; ++i) text += "［＃「猫」に傍点］";
  const kirune::test::Parsed parsed(text, ParseOptions::lenient());
  EXPECT_TRUE(kirune::parse::self_check(parsed.doc).empty());
  const kirune::Document doc = kirune::parse_text(text, ParseOptions::lenient());
  const std::string html = doc.html();
  EXPECT_NE(html.find("<em class=\"kirune-bouten"), std::string::npos);
  // The word once as text; every other 猫 is a hidden mark's quotation.
  const auto count = [&](std::string_view what) {
    std::size_t n = 0;
    // Moving on by one byte is enough: the search text starts with a UTF-8 lead byte, so it cannot
    // match in the middle of a character.
    for (std::size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++n;
    return n;
  };
  // Each hidden annotation holds 猫 once, inside 「猫」, and a placed mark prints no quotation. With
  // 100 hidden marks, 猫 would occur 101 times and 「猫」 100 times. A further 猫 would mean that a
  // mark had printed the word again.
  EXPECT_EQ(count("猫"), count("「猫」") + 1);
  std::size_t warned = 0;
  // The comparison adds one for each matching finding.
  for (const kirune::Finding& f : doc.findings()) warned += f.kind == kirune::FindingKind::target_not_found;
  // Some marks must fail and some must be placed. The exact bound is not fixed here, so it can
  // change without breaking this test as long as it stays between the two.
  EXPECT_GT(warned, 0u);
  EXPECT_LT(warned, 3000u);
}

TEST(TargetsAsRead, RepetitionMarksInPlainText) {
  // Plain text drops the emphasis and its annotation, turns ／＼ into 〳〵 and ends with a line feed.
  EXPECT_EQ(kirune::parse_text("いろ／＼［＃「いろ／＼」に傍点］な", ParseOptions::lenient()).render(kirune::TextOptions{}), "いろ〳〵な\n");
}

// Strict reading is the grammar's: a target found in a ruby's base, not
// adjacent, is printed as the mark's own words; a target across a ruby is
// no target.
TEST(TargetsAsRead, StrictUnchanged) {
  // The word appears twice, once as the ruby's base and once inside the mark. The lenient row for
  // the same source prints it once.
  EXPECT_EQ(kirune::parse_text("また寒氷《かんひやう》［＃「寒氷」に傍点］あり").html(),
            "<p>また" + ruby("寒氷", "かんひやう") + kDot + "寒氷</em>あり</p>\n");
  EXPECT_EQ(kirune::parse_text("瞑想《めいそう》について［＃「瞑想について」は中見出し］").html(),
            "<p>" + ruby("瞑想", "めいそう") +
                "について<span class=\"kirune-annotation\" hidden>［＃「瞑想について」は中見出し］</span></p>\n");
  // An annotation without a target must not leave an entry in the list of headings either.
  EXPECT_TRUE(kirune::parse_text("瞑想《めいそう》について［＃「瞑想について」は中見出し］").headings().empty());
}

// --- the page and the book ---------------------------------------------------

std::string entry(const std::string& bytes, const char* name) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It still belongs to bytes, which must outlive the
  // archive.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* zip = src != nullptr ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
  std::string out;
  if (zip == nullptr) {
    ADD_FAILURE() << "not a zip archive";
    // A successful open hands the source over to the archive. After a failed one it still belongs
    // to the caller and has to be freed here.
    if (src != nullptr) zip_source_free(src);
    zip_error_fini(&error);
    return out;
  }
  zip_stat_t st;
  if (zip_stat(zip, name, 0, &st) == 0) {
    // The string is sized first because zip_fread writes straight into its storage.
    out.assign(static_cast<std::size_t>(st.size), '\0');
    zip_file_t* f = zip_fopen(zip, name, 0);
    zip_fread(f, out.data(), st.size);
    zip_fclose(f);
  } else {
    ADD_FAILURE() << "no " << name;
  }
  // Closes the archive without writing anything and releases the source with it.
  zip_discard(zip);
  zip_error_fini(&error);
  return out;
}

// The body of a content document.
std::string body_of(const std::string& xhtml) {
  const std::size_t open = xhtml.find("<body");
  // Looks for the end of the opening tag instead of a fixed string, so attributes on body do not
  // matter. The + 2 steps over the bracket and the line feed, which must both be there.
  const std::size_t start = xhtml.find(">\n", open) + 2;
  return xhtml.substr(start, xhtml.rfind("</body>") - start);
}

// The result is the EPUB file itself as bytes in a string, ready for entry().
std::string epub_of(const std::string& text) {
  kirune::EpubOptions options;
  options.title = "本";
  options.modified = 0;
  return kirune::parse_text(text, ParseOptions::lenient()).render(options);
}

TEST(TargetsAsRead, AHeadingOverARubyIsAHeadingInTheContents) {
  const std::string text = "［＃３字下げ］瞑想《めいそう》について［＃「瞑想について」は中見出し］\n本文。\n";
  const kirune::Document doc = kirune::parse_text(text, ParseOptions::lenient());
  const std::vector<kirune::Heading> headings = doc.headings();
  // Stops here if the count is wrong, since the next lines index the list.
  ASSERT_EQ(headings.size(), 1u);
  // The label has the ruby's base without its reading, and leaves out the indent.
  EXPECT_EQ(headings[0].label, "瞑想について");
  EXPECT_EQ(headings[0].level, 2u);
  const std::string page = doc.render(kirune::PageOptions{});
  EXPECT_NE(page.find("<li><a href=\"#kirune-heading-1\">瞑想について</a></li>"), std::string::npos) << page;
  // The same heading that is only a hint comment in the fragment becomes an h3 here, for level 2,
  // without the indent span. Its id must equal the link target checked above, or the contents
  // entry would lead nowhere.
  EXPECT_NE(page.find("<h3 class=\"kirune-heading kirune-heading-medium\" id=\"kirune-heading-1\">" +
                      ruby("瞑想", "めいそう") + "について</h3>"),
            std::string::npos)
      << page;

  const std::vector<kirune::Heading> range =
      kirune::parse_text("第一章《だいいっしょう》　始まり［＃「第一」～「始まり」は大見出し］\n本文\n",
                         ParseOptions::lenient())
          .headings();
  ASSERT_EQ(range.size(), 1u);
  // The range starts at 第一, inside the base 第一章. The label takes the whole base and runs on to
  // 始まり.
  EXPECT_EQ(range[0].label, "第一章　始まり");

  const std::string book = epub_of(text);
  // Links in the book also name the content file, because the contents are in a document of their
  // own.
  EXPECT_NE(entry(book, "OEBPS/nav.xhtml").find("<li><a href=\"text0001.xhtml#kirune-heading-1\">瞑想について</a></li>"),
            std::string::npos);
  EXPECT_EQ(body_of(entry(book, "OEBPS/text0001.xhtml")),
            "<h3 class=\"kirune-heading kirune-heading-medium\" id=\"kirune-heading-1\">" + ruby("瞑想", "めいそう") +
                "について</h3>\n<p>本文。</p>\n");
}

TEST(TargetsAsRead, EmphasisOverARubyInTheBook) {
  // The expected markup is that of the matching kRows fragments, except that the run-in heading
  // also carries an id.
  const struct {
    std::string text, body;
  } rows[] = {
      {"また寒氷《かんひやう》［＃「寒氷」に傍点］あり\n",
       "<p>また" + kDot + ruby("寒氷", "かんひやう") + "</em>あり</p>\n"},
      {"　瞑想《めいそう》について［＃「瞑想について」に傍点］\n",
       "<p>　" + kDot + ruby("瞑想", "めいそう") + "について</em></p>\n"},
      {"猫が犬を見た。そして［＃「犬」に傍点］\n", "<p>猫が" + kDot + "犬</em>を見た。そして</p>\n"},
      {"二月十日［＃「二月十日」に二重傍線］［＃「二月十日」は同行中見出し］\n",
       "<p><span class=\"kirune-heading kirune-heading-medium kirune-heading-run-in\" id=\"kirune-heading-1\">"
       "<em class=\"kirune-bouten kirune-bouten-double-under-line kirune-bouten-right\">二月十日</em></span></p>\n"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(body_of(entry(epub_of(row.text), "OEBPS/text0001.xhtml")), row.body) << row.text;
  }
}

}  // namespace
