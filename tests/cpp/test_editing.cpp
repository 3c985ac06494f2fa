// What editors read of a parse: source positions both ways, headings,
// blocks, the construct at an offset, quick-fix replacements, and the
// annotation forms and gaiji descriptions offered for completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kirune/kirune.h"
#include "kirune/parse/classify/gaiji_tables.h"

namespace {

// Lenient reading is needed for forms such as 「X」は太字, which annotation_forms() marks as lenient.
const kirune::ParseOptions kLenient = kirune::ParseOptions::lenient();

// The span counts bytes of the sanitized text, not of the source handed to the parser. The result
// is a view, so the document has to outlive it; the heading and block tests copy it into a string
// at once.
std::string_view text_of(const kirune::Document& doc, kirune::Span s) {
  return doc.sanitized_text().substr(s.start, s.end - s.start);
}

// Goes from offset to position and back for every character boundary, and compares the batch call
// with the single one.
TEST(EditingPositions, OffsetsAndPositionsRoundTrip) {
  // Each text rewrites something between source and sanitized text.
  const std::vector<std::string> texts = {
      "\xEF\xBB\xBF" "ab」\nc",
      "a\r\nbc\r\n「d\r\n",
      "a\rb」\r\r",
      "x\n----------\n〔e'a`〕」《\n----------\nz",
      "\xF0\xA0\x80\x8B\xF0\xA0\x80\x8B」\n\xF0\xA0\x80\x8B",
      "\xEF\xBB\xBF〔e'〕\xF0\xA0\x80\x8B\r\n----------\r\n\xF0\xA0\x80\x8B〔o^〕「",
  };
  for (const std::string& text : texts) {
    const kirune::Document doc = kirune::parse_text(text, kLenient);
    const std::string_view s = doc.sanitized_text();
    std::vector<std::uint32_t> offsets;
    // The end of the text counts as a boundary too, hence <=. Continuation bytes (10xxxxxx) are
    // skipped: of F0 A0 80 8B only the offset of F0 is kept.
    for (std::uint32_t o = 0; o <= s.size(); ++o) {
      if (o == s.size() || (static_cast<unsigned char>(s[o]) & 0xC0) != 0x80) offsets.push_back(o);
    }
    // Descending input shows that positions() does not need sorted offsets and that its results
    // keep the order of its argument.
    std::vector<std::uint32_t> reversed(offsets.rbegin(), offsets.rend());
    const std::vector<kirune::Position> batch = doc.positions(reversed);
    for (std::size_t i = 0; i < reversed.size(); ++i) {
      const std::uint32_t o = reversed[i];
      const kirune::Position p = doc.position(o);
      EXPECT_EQ(batch[i], p) << text << " @" << o;
      // An offset inside an accent rewrite shares its position with the
      // rewrite's start, so the inverse is compared by position.
      const std::uint32_t back = doc.sanitized_offset(p);
      // Where several offsets share a position, the inverse may land on an earlier one but must
      // not go past the offset it came from.
      EXPECT_LE(back, o) << text << " @" << o;
      EXPECT_EQ(doc.position(back), p) << text << " @" << o;
    }
  }
}

TEST(EditingPositions, PositionsPastTheTextAreClamped) {
  const kirune::Document doc = kirune::parse_text("ab\r\ncd");
  EXPECT_EQ(doc.sanitized_offset({1, 99}), 2u);  // the end of line 1
  EXPECT_EQ(doc.sanitized_offset({2, 2}), 4u);
  EXPECT_EQ(doc.sanitized_offset({9, 1}), 5u);  // the end of the text
}

// Levels 1, 2 and 3 stand for 大見出し, 中見出し and 小見出し. The label holds the plain words, with a ruby
// reduced to its base and a gaiji to its character, while the span also covers the marks.
TEST(EditingOutline, HeadingsNestByLevelWithTheirWords) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> expected;  // "LEVEL label | span text"
  };
  const std::vector<Case> cases = {
      {"after its words", "第一章［＃「第一章」は大見出し］\n本文\n",
       {"1 第一章 | 第一章［＃「第一章」は大見出し］"}},
      {"a pair with a ruby and a gaiji inside", "［＃中見出し］｜猫《ねこ》※［＃「木＋怱」、第3水準1-85-87］［＃中見出し終わり］",
       {"2 猫楤 | ［＃中見出し］｜猫《ねこ》※［＃「木＋怱」、第3水準1-85-87］［＃中見出し終わり］"}},
      {"a block over two lines", "［＃ここから小見出し］\n一\n二\n［＃ここで小見出し終わり］",
       {"3 一　二 | ［＃ここから小見出し］\n一\n二\n［＃ここで小見出し終わり］"}},  // the contents' label
      {"marks of two levels do not pair", "［＃大見出し］x［＃中見出し終わり］", {}},
      {"a styled heading (lenient)", "［＃同行中見出し］見出［＃同行中見出し終わり］",
       {"2 見出 | ［＃同行中見出し］見出［＃同行中見出し終わり］"}},
      // The Open end of a wrapped target stands over the words it opens.
      {"a styled heading on its target (lenient)", "一［＃「一」は同行中見出し］本文",
       {"2 一 | 一［＃「一」は同行中見出し］"}},
      {"a wrapped target inside a pair", "［＃大見出し］強い［＃「強い」は太字］話［＃大見出し終わり］",
       {"1 強い話 | ［＃大見出し］強い［＃「強い」は太字］話［＃大見出し終わり］"}},
  };
  for (const Case& c : cases) {
    const kirune::Document doc = kirune::parse_text(c.text, kLenient);
    std::vector<std::string> got;
    for (const kirune::Heading& h : doc.headings()) {
      // Level, label and covered text go into one string, so a single vector comparison checks
      // them together with the number and order of the headings.
      got.push_back(std::to_string(h.level) + " " + h.label + " | " + std::string(text_of(doc, h.span)));
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// The 太字 close belongs to the inner opener and the 字下げ close to the outer one. The result is
// ordered by opener, so the outer block comes first although it closes last.
TEST(EditingOutline, BlocksPairTheirMarksInnermostFirst) {
  const std::string text =
      "［＃ここから２字下げ］\n［＃ここから太字］\na\n［＃ここで太字終わり］\n［＃ここで字下げ終わり］\n"
      "［＃ここで罫囲み終わり］\n［＃ここから地付き］\n";
  const kirune::Document doc = kirune::parse_text(text, kLenient);
  std::vector<std::string> got;
  for (const kirune::Block& b : doc.blocks()) {
    got.push_back(std::string(text_of(doc, b.open)) + "…" + std::string(text_of(doc, b.close)));
  }
  // The close without an opener and the opener never closed make no block.
  EXPECT_EQ(got, (std::vector<std::string>{"［＃ここから２字下げ］…［＃ここで字下げ終わり］",
                                           "［＃ここから太字］…［＃ここで太字終わり］"}));
}

TEST(EditingConstructs, EachKindHasItsOwnWireName) {
  // The ends of both runs (node kinds, then families) and a few between.
  const std::vector<std::pair<kirune::ConstructKind, std::string_view>> named = {
      {kirune::ConstructKind::ruby, "ruby"},
      {kirune::ConstructKind::tate_chu_yoko, "tateChuYoko"},
      {kirune::ConstructKind::container, "container"},
      {kirune::ConstructKind::container_open, "containerOpen"},
      {kirune::ConstructKind::container_close, "containerClose"},
      {kirune::ConstructKind::bold, "bold"},
      {kirune::ConstructKind::tate_chu_yoko_span, "tateChuYokoSpan"},
      {kirune::ConstructKind::heading_mark, "headingMark"},
      {kirune::ConstructKind::figure, "figure"},
      {kirune::ConstructKind::editor_note, "editorNote"},
  };
  for (const auto& [kind, name] : named) EXPECT_EQ(kirune::kind_name(kind), name);
  std::set<std::string_view> seen;
  // editor_note is taken as the last enumerator: a kind added after it has to replace it here, or
  // the check past the end fails.
  const auto last = static_cast<unsigned>(kirune::ConstructKind::editor_note);
  for (unsigned k = 0; k <= last; ++k) {
    const std::string_view name = kirune::kind_name(static_cast<kirune::ConstructKind>(k));
    EXPECT_FALSE(name.empty()) << k;
    // insert() reports false for a name already in the set, so two kinds sharing a name fail on
    // the second.
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
  // A number just past the enumeration gives an empty name, which tells it apart from every valid
  // kind.
  EXPECT_EQ(kirune::kind_name(static_cast<kirune::ConstructKind>(last + 1)), "");
}

TEST(EditingConstructs, WhatTheConstructAtAnOffsetHolds) {
  struct Case {
    std::string text;
    std::string at;  // the construct holds the first occurrence of this
    std::string expected;
  };
  // The amounts are printed only when set, so an expected string also proves absence: "indent …
  // amount=3" fails if a second amount turns up.
  const auto describe = [](const kirune::Construct& c) {
    std::string out = std::string(c.kind_name()) + " text=" + c.text + " reading=" + c.reading + " detail=" + c.detail;
    if (c.amount) out += " amount=" + std::to_string(*c.amount);
    if (c.amount2) out += " amount2=" + std::to_string(*c.amount2);
    // Either field is enough to print the gaiji part. A gaiji that resolves to no character still
    // has its description, and shows up as chars=0.
    if (!c.description.empty() || !c.characters.empty()) {
      out += " chars=" + std::to_string(c.characters.size()) + " description=" + c.description +
             " reference=" + c.reference;
    }
    return out;
  };
  const std::vector<Case> cases = {
      {"｜吾輩《わがはい》は", "輩", "ruby text=吾輩 reading=わがはい detail="},
      {"※［＃「木＋怱」、第3水準1-85-87］", "怱",
       "gaiji text= reading= detail= chars=1 description=木＋怱 reference=第3水準1-85-87"},
      {"※［＃「木＋木＋木＋木」、第9水準1-1-1］", "木", "gaiji text= reading= detail= chars=0 description=木＋木＋木＋木 reference=第9水準1-1-1"},
      {"猫［＃「猫」の左に白丸傍点］", "傍点", "bouten text=猫 reading= detail=左に白丸傍点"},
      {"［＃３字下げ］本文", "字下げ", "indent text= reading= detail= amount=3"},
      {"［＃ここから地から２字上げ］\n［＃ここで地付き終わり］", "ここから", "containerOpen text= reading= detail=alignEnd amount=2"},
      {"犬［＃「犬」は太字］", "太字", "bold text=犬 reading= detail="},
      {"犬［＃「犬」は太字］", "犬", "bold text=犬 reading= detail="},
      {"［＃ここから３字下げ、折り返して５字下げ］", "折り返し", "hangingIndent text= reading= detail= amount=3 amount2=5"},
      {"［＃改丁］", "改", "sectionBreak text= reading= detail=改丁"},
  };
  for (const Case& c : cases) {
    const kirune::Document doc = kirune::parse_text(c.text, kLenient);
    // The search takes the first occurrence, so 犬 finds the target word at offset 0 while 太字 finds
    // the annotation. Both lookups must return the same bold construct.
    const std::size_t at = doc.sanitized_text().find(c.at);
    // This has to stop the test, because npos cast to 32 bits would be passed on as an offset.
    ASSERT_NE(at, std::string_view::npos) << c.text;
    const std::optional<kirune::Construct> got = doc.construct_at(static_cast<std::uint32_t>(at));
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(describe(*got), c.expected) << c.text;
  }
  // Offset 3 is the start of the second character, in plain text that belongs to no construct.
  EXPECT_FALSE(kirune::parse_text("ただの文", kLenient).construct_at(3).has_value());
}

// 改頁する is close enough to a known form to get a complete replacement, brackets included. なにか is
// reported as well, but with an empty replacement, which means there is nothing to offer.
TEST(EditingFindings, ANearMissCarriesItsReplacement) {
  const kirune::Document doc = kirune::parse_text("a［＃改頁する］b［＃なにか］", kLenient);
  const std::vector<kirune::Finding> found = doc.findings();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].replacement, "［＃改ページ］");
  EXPECT_EQ(text_of(doc, found[0].span), "［＃改頁する］");
  EXPECT_EQ(found[1].replacement, "");
}

// Every listed form, its slots filled, is read as a form: none is reported
// as unrecognised.
TEST(EditingForms, EveryListedFormIsRecognised) {
  const std::vector<kirune::AnnotationForm> forms = kirune::annotation_forms();
  std::set<std::string> bodies;
  for (const kirune::AnnotationForm& f : forms) {
    // Bodies are kept as a set to catch duplicates here and to look up a few known forms after the
    // loop.
    EXPECT_TRUE(bodies.insert(f.body).second) << "listed twice: " << f.body;
    std::string filled;
    // Going byte by byte is fine in UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above, so they cannot equal a slot letter and are copied unchanged. 「X」に傍点 becomes 「猫」に傍点.
    for (const char c : f.body) {
      switch (c) {
        case 'X': filled += "猫"; break;
        case 'Y': filled += "ねこ"; break;
        case 'N': filled += "２"; break;
        case 'M': filled += "３"; break;
        // An illustration needs a file name in its slot, while the other forms with * get a
        // number.
        case '*': filled += f.body.starts_with("挿絵") ? "fig.png" : "1"; break;
        default: filled += c; break;
      }
    }
    // The text before the annotation is the 猫 that fills X, so a form which refers back to its
    // target finds it.
    const kirune::Document doc = kirune::parse_text("猫［＃" + filled + "］", kLenient);
    for (const kirune::Finding& finding : doc.findings()) {
      EXPECT_NE(finding.kind, kirune::FindingKind::unrecognised_annotation) << f.body << ": " << finding.message;
    }
  }
  for (const char* body : {"「X」に傍点", "「X」の左に二重傍線", "ここからN字下げ", "「X」は中見出し", "挿絵（*）入る"}) {
    EXPECT_TRUE(bodies.count(body)) << body;
  }
  const auto bold = std::find_if(forms.begin(), forms.end(), [](const auto& f) { return f.body == "「X」は太字"; });
  ASSERT_NE(bold, forms.end());
  EXPECT_TRUE(bold->lenient);
  EXPECT_EQ(bold->family, "bold");
}

// A code point with a gaiji cell gives its level and cell number. Otherwise the reference falls
// back to U+ and the hexadecimal value, with four digits for 4E00 and six for 10486A.
TEST(EditingGaiji, ReferencesByCodePoint) {
  EXPECT_EQ(kirune::gaiji_reference(0x6964), "第3水準1-85-87");
  EXPECT_EQ(kirune::gaiji_reference(0x2363A), "第4水準2-15-35");
  EXPECT_EQ(kirune::gaiji_reference(0x4E00), "U+4E00");  // a JIS X 0208 character has no gaiji cell
  EXPECT_EQ(kirune::gaiji_reference(0x10486A), "U+10486A");
}

TEST(EditingGaiji, DescriptionsByPrefixThenByComponent) {
  // Built without the composed table, the built-in rows are all there is.
  if (!kirune::parse::classify::gaiji_tables::has_composed_descriptions()) {
    const std::vector<kirune::GaijiEntry> found = kirune::find_gaiji("木＋", 10);
    ASSERT_EQ(found.size(), 2u);  // in byte order: 駟 (E9 A7 9F) before （ (EF BC 88)
    EXPECT_EQ(found[0].description, "木＋駟のつくり");
    EXPECT_EQ(found[0].reference, "U+67F6");
    EXPECT_EQ(found[1].description, "木＋（言＋睹のつくり）");
    return;
  }
  // The limit of 5000 is well above the 2459 prefix matches, which leaves room for the component
  // matches that must follow them.
  const std::vector<kirune::GaijiEntry> prefix = kirune::find_gaiji("木＋", 5000);
  // Component matches: 木＋ right after a separator, never at the start.
  const auto after_separator = [](std::string_view d) {
    // Starting at 1 leaves out a match at the very start, and stepping by one goes on to later
    // occurrences when an earlier one has no separator before it.
    for (std::size_t at = d.find("木＋", 1); at != std::string_view::npos; at = d.find("木＋", at + 1)) {
      for (std::string_view sep : {"＋", "／", "＜", "（"}) {
        // The size check keeps the subtraction from wrapping. Each separator is three bytes: in
        // 口＋木＋ the match is at 6 and bytes 3 to 5 are the ＋.
        if (at >= sep.size() && d.substr(at - sep.size(), sep.size()) == sep) return true;
      }
    }
    return false;
  };
  const std::size_t by_prefix = static_cast<std::size_t>(std::count_if(
      prefix.begin(), prefix.end(), [](const auto& e) { return e.description.starts_with("木＋"); }));
  // The rows starting 木＋: 2457 of data/gaiji-descriptions.tsv, 2 of the extra table.
  ASSERT_EQ(by_prefix, 2459u);
  // Byte order is required within the prefix matches. The iterator arithmetic relies on the count
  // asserted just above.
  EXPECT_TRUE(std::is_sorted(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(by_prefix),
                             [](const auto& a, const auto& b) { return a.description < b.description; }));
  // The count alone does not show that the prefix matches come first; this loop does, as none may
  // appear after them.
  for (std::size_t i = by_prefix; i < prefix.size(); ++i) {
    EXPECT_FALSE(prefix[i].description.starts_with("木＋")) << prefix[i].description;
    EXPECT_TRUE(after_separator(prefix[i].description)) << prefix[i].description;
  }
  const auto hit = std::find_if(prefix.begin(), prefix.end(), [](const auto& e) { return e.description == "木＋怱"; });
  ASSERT_NE(hit, prefix.end());
  EXPECT_EQ(hit->code_point, U'\u6964');
  EXPECT_EQ(hit->reference, "第3水準1-85-87");
  // With more matches than the limit, exactly the limit is returned.
  EXPECT_EQ(kirune::find_gaiji("木＋", 7).size(), 7u);

  // 怱 is the right part of 木＋怱, found as a component.
  const std::vector<kirune::GaijiEntry> component = kirune::find_gaiji("怱", 200);
  EXPECT_TRUE(std::any_of(component.begin(), component.end(), [](const auto& e) { return e.description == "木＋怱"; }));
  EXPECT_TRUE(kirune::find_gaiji("存在しない部品", 10).empty());

  // No description equals this text, so the answer is a ranking by likeness, still cut to the
  // limit.
  const std::vector<kirune::GaijiEntry> near = kirune::nearest_gaiji("木＋怱＋存在しない部品", 5);
  ASSERT_EQ(near.size(), 5u);
  EXPECT_EQ(near[0].description, "木＋怱");  // both components shared, nearest in length
}

}  // namespace
