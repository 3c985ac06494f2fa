// The annotation grammar end to end from notation source: which node each
// body becomes (with its payload and span), and its HTML and notation.
#include <gtest/gtest.h>

#include <random>

#include "kirune/parse/classify/annotation.h"
#include "kirune/parse/classify/vocabulary.h"
#include "kirune/parse/parser.h"
#include "kirune/render/html.h"
#include "kirune/render/notation.h"
#include "support.h"

namespace kirune::parse::classify {
namespace {

using test::u8;

using test::Parsed;

std::string content_text(const syntax::Content& c) { return c.is_plain() ? std::string(c.plain()) : "<segments>"; }

// "kind[payload] start-end" for every source node.
std::string describe(const ParsedDocument& doc) {
  static constexpr std::string_view kContainers[] = {"indent", "warichu", "keigakomi", "alignEnd"};
  std::string out;
  for (const SourceNode& n : doc.source_nodes) {
    if (!out.empty()) out += ", ";
    const RegistryEntry& e = n.entry;
    switch (e.tag) {
      case EntryTag::ContainerOpen:
        out += "open:" + std::string(kContainers[static_cast<int>(e.container)]) + "(" + std::to_string(e.amount) + ")";
        break;
      case EntryTag::ContainerClose:
        out += "close:" + std::string(kContainers[static_cast<int>(e.container)]);
        break;
      default: {
        const syntax::NodeRef& r = e.node;
        out += std::string(core::wire_name(r.kind));
        switch (r.kind) {
          case core::NodeKind::indent:
          case core::NodeKind::align_end: out += "(" + std::to_string(r.amount) + ")"; break;
          case core::NodeKind::section_break: out += "(" + std::to_string(static_cast<int>(r.break_kind)) + ")"; break;
          case core::NodeKind::kaeriten: out += "(" + std::string(r.as<syntax::KaeritenNode>().mark) + ")"; break;
          case core::NodeKind::sashie: out += "(" + std::string(r.as<syntax::SashieNode>().file) + ")"; break;
          case core::NodeKind::annotation: {
            const auto& a = r.as<syntax::AnnotationNode>();
            out += "(" + std::string(a.raw) + "," + std::to_string(static_cast<int>(a.subkind)) + ")";
            break;
          }
          case core::NodeKind::bouten: {
            const auto& b = r.as<syntax::BoutenNode>();
            out += "(" + content_text(b.target) + "," + std::to_string(static_cast<int>(b.style)) +
                   (b.left ? ",left" : ",right") + (b.target_adjacent ? ",adjacent" : "") + ")";
            break;
          }
          case core::NodeKind::tate_chu_yoko: {
            const auto& t = r.as<syntax::TateChuYokoNode>();
            out += "(" + content_text(t.text) + (t.target_adjacent ? ",adjacent" : "") + ")";
            break;
          }
          case core::NodeKind::heading_hint: {
            const auto& h = r.as<syntax::HeadingHintNode>();
            out += "(" + std::string(h.target) + "," + std::to_string(static_cast<int>(h.level)) + ")";
            break;
          }
          default: break;
        }
      }
    }
    test::append_range(out, n.span.start, n.span.end);
  }
  return out;
}

TEST(Annotation, BodiesBecomeTheirNodes) {
  struct Row {
    std::string src, nodes;
  };
  const Row rows[] = {
      {u8(u8"［＃改ページ］"), "pageBreak 0-21"},
      {u8(u8"［＃　改ページ　］"), "pageBreak 0-27"},
      {u8(u8"［＃改ページです］"), u8(u8"annotation(［＃改ページです］,0) 0-27")},
      {u8(u8"［＃］"), u8(u8"annotation(［＃］,0) 0-9")},
      {u8(u8"［＃　］"), u8(u8"annotation(［＃　］,0) 0-12")},
      {u8(u8"［＃改丁］［＃改段］［＃改見開き］"), "sectionBreak(0) 0-15, sectionBreak(1) 15-30, sectionBreak(2) 30-51"},
      {u8(u8"［＃ここから字下げ］"), "open:indent(1) 0-30"},
      {u8(u8"［＃ここから２字下げ］"), "open:indent(2) 0-33"},
      {u8(u8"［＃ここから0字下げ］"), "open:indent(0) 0-31"},
      {u8(u8"［＃ここから地から３字上げ］"), "open:alignEnd(3) 0-42"},
      {u8(u8"［＃ここから地付き］"), "open:alignEnd(0) 0-30"},
      {u8(u8"［＃ここで字下げ終わり］［＃ここで地付き終わり］"), "close:indent 0-36, close:alignEnd 36-72"},
      {u8(u8"［＃罫囲み］［＃罫囲み終わり］"), "open:keigakomi(0) 0-18, close:keigakomi 18-45"},
      {u8(u8"［＃３字下げ］"), "indent(3) 0-21"},
      {u8(u8"［＃1２字下げ］"), "indent(12) 0-22"},
      {u8(u8"［＃255字下げ］"), "indent(255) 0-21"},
      {u8(u8"［＃0字下げ］"), u8(u8"annotation(［＃0字下げ］,0) 0-19")},
      {u8(u8"［＃256字下げ］"), u8(u8"annotation(［＃256字下げ］,0) 0-21")},
      {u8(u8"［＃1234567890123456789012345678901234567890字下げ］"),
       u8(u8"annotation(［＃1234567890123456789012345678901234567890字下げ］,0) 0-58")},
      {u8(u8"［＃三字下げ］"), u8(u8"annotation(［＃三字下げ］,0) 0-21")},
      {u8(u8"［＃3 字下げ］"), u8(u8"annotation(［＃3 字下げ］,0) 0-20")},
      {u8(u8"［＃地から２字上げ］"), "alignEnd(2) 0-30"},
      {u8(u8"［＃地から0字上げ］"), u8(u8"annotation(［＃地から0字上げ］,0) 0-28")},
      {u8(u8"［＃地付き］"), "alignEnd(0) 0-18"},
      {u8(u8"［＃二］［＃レ］［＃一レ］［＃甲］"), u8(u8"kaeriten(二) 0-12, kaeriten(レ) 12-24, kaeriten(一レ) 24-39, kaeriten(甲) 39-51")},
      {u8(u8"［＃四レ］"), u8(u8"annotation(［＃四レ］,0) 0-15")},
      {u8(u8"［＃二字］"), u8(u8"annotation(［＃二字］,0) 0-15")},
      {u8(u8"［＃（ト）］"), u8(u8"kaeriten(（ト）) 0-18")},
      {u8(u8"［＃（abc）］"), u8(u8"annotation(［＃（abc）］,0) 0-18")},
      {u8(u8"［＃（送り仮名だよ）］"), u8(u8"kaeriten(（送り仮名だよ）) 0-33")},
      {u8(u8"［＃（送り仮名だよね）］"), u8(u8"annotation(［＃（送り仮名だよね）］,0) 0-36")},
      {u8(u8"［＃割り注］"), u8(u8"annotation(［＃割り注］,4) 0-18")},
      {u8(u8"［＃ 割り注　］"), u8(u8"annotation(［＃割り注］,4) 0-22")},
      {u8(u8"［＃割り注終わり］"), u8(u8"annotation(［＃割り注終わり］,5) 0-27")},
      {u8(u8"［＃挿絵（fig1.png）入る］"), "sashie(fig1.png) 0-35"},
      {u8(u8"［＃挿絵（）入る］"), u8(u8"annotation(［＃挿絵（）入る］,0) 0-27")},
      {u8(u8"［＃挿絵（a）入る。］"), u8(u8"annotation(［＃挿絵（a）入る。］,0) 0-31")},
      {u8(u8"猫［＃「猫」に傍点］"), u8(u8"bouten(猫,0,right,adjacent) 0-30")},
      {u8(u8"猫が［＃「猫」に傍点］"), u8(u8"bouten(猫,0,right) 6-33")},
      {u8(u8"［＃「犬」に傍点］"), u8(u8"annotation(［＃「犬」に傍点］,0) 0-27")},
      {u8(u8"［＃「猫」に傍点］［＃「猫」に傍点］"),
       u8(u8"annotation(［＃「猫」に傍点］,0) 0-27, bouten(猫,0,right) 27-54")},
      {u8(u8"猫［＃「猫」の左に二重傍線］"), u8(u8"bouten(猫,10,left,adjacent) 0-42")},
      {u8(u8"猫［＃「猫」に赤傍点］"), u8(u8"annotation(［＃「猫」に赤傍点］,0) 3-33")},
      {u8(u8"猫［＃ 「猫」に傍点］"), u8(u8"annotation(［＃ 「猫」に傍点］,0) 3-31")},
      {u8(u8"AB［＃「A」「B」に傍点］"), u8(u8"bouten(A、B,0,right) 2-34")},
      {u8(u8"AB［＃「A」と「B」に傍点］"), u8(u8"annotation(［＃「A」と「B」に傍点］,0) 2-37")},
      {u8(u8"12［＃「12」は縦中横］"), u8(u8"tateChuYoko(12,adjacent) 0-31")},
      {u8(u8"第一章［＃「第一章」は大見出し］"), u8(u8"headingHint(第一章,1) 9-48")},
      {u8(u8"AB［＃「A」「B」は小見出し］"), u8(u8"headingHint(AB,3) 2-40")},
      {u8(u8"猫の目［＃「猫」「目」は縦中横］"), u8(u8"tateChuYoko(猫) 9-48")},
      {u8(u8"猫［＃「猫」「犬」は縦中横］"), u8(u8"tateChuYoko(猫,adjacent) 0-42")},
      {u8(u8"［あ＃改ページ］"), ""},
      // A ］ on a later line still closes the annotation; the line feed is
      // trimmed from the body like any white space.
      {u8(u8"［＃改ページ\n］"), "pageBreak 0-22"},
      {u8(u8"［＃「猫」に\n傍点］"), u8(u8"annotation(［＃「猫」に\n傍点］,0) 0-28")},
      // A target that is the source of a construct just emitted is not
      // absorbed again (it would be written twice).
      {u8(u8"漢《かん》［＃「漢《かん》」に傍点］"), u8(u8"ruby 0-15, bouten(漢《かん》,0,right) 15-54")},
      {u8(u8"※［＃「ハート」］［＃「］」に傍点］"), u8(u8"gaiji 0-27, bouten(］,0,right) 27-54")},
      // Unbalanced quote inside: the collection fails and the raw text stays.
      {u8(u8"猫［＃「猫に傍点］"), ""},
  };
  for (const Row& r : rows) {
    Parsed p(r.src);
    EXPECT_EQ(describe(p.doc), r.nodes) << r.src;
  }
}

TEST(Annotation, HtmlAndNotationEndToEnd) {
  struct Row {
    std::string src, html, notation;
  };
  const Row rows[] = {
      {u8(u8"a\n［＃改ページ］\nb"), "<p>a</p>\n<div class=\"kirune-page-break\"></div>\n<p>b</p>\n",
       u8(u8"a\n\n［＃改ページ］\n\nb")},
      {u8(u8"［＃ここから２字下げ］\n本文\n［＃ここで字下げ終わり］"),
       u8(u8"<div class=\"kirune-container kirune-container-indent kirune-container-indent-2\" data-amount=\"2\">\n"
          u8"<p>本文</p>\n</div>"),
       u8(u8"\n\n［＃ここから2字下げ］\n\n本文\n\n［＃ここで字下げ終わり］\n\n")},
      {u8(u8"猫［＃「猫」に傍点］だ"),
       u8(u8"<p><em class=\"kirune-bouten kirune-bouten-goma kirune-bouten-right\">猫</em>だ</p>\n"),
       u8(u8"猫［＃「猫」に傍点］だ")},
      {u8(u8"猫が［＃「猫」の左に丸傍点］"),
       u8(u8"<p>猫が<em class=\"kirune-bouten kirune-bouten-circle kirune-bouten-left\">猫</em></p>\n"),
       u8(u8"猫が［＃「猫」の左に丸傍点］")},
      {u8(u8"12［＃「12」は縦中横］"), "<p><span class=\"kirune-tcy\">12</span></p>\n", u8(u8"12［＃「12」は縦中横］")},
      {u8(u8"序［＃「序」は中見出し］"), u8(u8"<p>序<!-- kirune_heading_hint --></p>\n"), u8(u8"序［＃「序」は中見出し］")},
      {u8(u8"学［＃二］而［＃レ］"),
       u8(u8"<p>学<sup class=\"kirune-kaeriten\">二</sup>而<sup class=\"kirune-kaeriten\">レ</sup></p>\n"),
       u8(u8"学［＃二］而［＃レ］")},
      {u8(u8"x［＃３字下げ］y［＃地から２字上げ］z"),
       "<p>x<span class=\"kirune-indent kirune-indent-3\" data-amount=\"3\"></span>y"
       "<span class=\"kirune-align-end kirune-align-end-2\" data-offset=\"2\"></span>z</p>\n",
       u8(u8"x［＃3字下げ］y［＃地から2字上げ］z")},
      {u8(u8"［＃割り注］注の文［＃割り注終わり］"), u8(u8"<p><span class=\"kirune-warichu\">注の文</span></p>\n"),
       u8(u8"［＃割り注］注の文［＃割り注終わり］")},
      {u8(u8"［＃挿絵（fig1.png）入る］"), "<!-- kirune_sashie -->", u8(u8"\n\n［＃挿絵（fig1.png）入る］\n\n")},
      {u8(u8"a［＃<注>&］"), u8(u8"<p>a<span class=\"kirune-annotation\" hidden>［＃&lt;注&gt;&amp;］</span></p>\n"),
       u8(u8"a［＃<注>&］")},
      {u8(u8"［＃改丁］"), "<div class=\"kirune-section-break kirune-section-break-choho\"></div>",
       u8(u8"\n\n［＃改丁］\n\n")},
  };
  for (const Row& r : rows) {
    Parsed p(r.src);
    EXPECT_EQ(render::render_html(p.doc), r.html) << r.src;
    EXPECT_EQ(render::serialize(p.doc), r.notation) << r.src;
  }
}

TEST(Annotation, ParseAmount) {
  struct Row {
    std::string in;
    int value;  // -1: no amount
    std::string rest;
  };
  const Row rows[] = {
      {"3x", 3, "x"}, {u8(u8"１２字"), 12, u8(u8"字")}, {u8(u8"1２"), 12, ""}, {"255", 255, ""},
      {"256", -1, ""}, {std::string(40, '9'), -1, ""}, {u8(u8"三"), -1, ""}, {"", -1, ""}, {"007", 7, ""},
  };
  for (const Row& r : rows) {
    const auto a = parse_amount(r.in);
    if (r.value < 0) {
      EXPECT_FALSE(a.has_value()) << r.in;
    } else {
      ASSERT_TRUE(a.has_value()) << r.in;
      EXPECT_EQ(a->value, r.value);
      EXPECT_EQ(a->rest, r.rest);
    }
  }
}

TEST(Annotation, KeywordAutomatonPrefersLongerRows) {
  // Every strict keyword row without a slot wins on its own text and when
  // followed by more.
  std::size_t keyword_rows = 0;
  for (const FormRow& row : form_rows()) {
    if (!row.strict || row.handler >= Handler::Bouten || row.form.find_first_of("NK*") != std::string_view::npos) {
      continue;
    }
    ++keyword_rows;
    for (const std::string& body : {std::string(row.form), std::string(row.form) + "x"}) {
      const auto lead = keyword_lead(body);
      ASSERT_TRUE(lead.has_value()) << body;
      EXPECT_EQ(lead->row, &row) << body;
      EXPECT_EQ(lead->length, row.form.size()) << body;
    }
  }
  EXPECT_EQ(keyword_rows, 13u);
  struct Case {
    const char8_t* body;
    const char8_t* form;  // the row found; empty: none
    std::size_t length;
  };
  const Case cases[] = {
      {u8"ここから３字下げ", u8"ここからN字下げ", 12}, {u8"ここから地から３字上げ", u8"ここから地からN字上げ", 21},
      {u8"ここ", u8"", 0},  {u8"罫囲み終", u8"罫囲み", 9},
      {u8"一レ点", u8"K", 6}, {u8"レ", u8"K", 3}, {u8"１２字下げ", u8"N字下げ", 3}, {u8"7字下げ", u8"N字下げ", 1},
      {u8"（す）", u8"（*）", 3}, {u8"挿絵（a.png）入る", u8"挿絵（*）入る", 9},
      {u8"x改ページ", u8"", 0},  // anchored
      {u8"", u8"", 0},
  };
  for (const Case& c : cases) {
    const auto lead = keyword_lead(u8(c.body));
    if (u8(c.form).empty()) {
      EXPECT_FALSE(lead.has_value()) << u8(c.body);
      continue;
    }
    ASSERT_TRUE(lead.has_value()) << u8(c.body);
    EXPECT_EQ(lead->row->form, u8(c.form)) << u8(c.body);
    EXPECT_EQ(lead->length, c.length) << u8(c.body);
  }
}

// The automaton's first occurrence of each pattern (where its first match
// ends) is where a plain substring search finds it.
void expect_first_occurrences(const std::vector<std::string>& owned, const std::string& text) {
  const std::vector<std::string_view> patterns(owned.begin(), owned.end());
  const scan::Automaton a(patterns);
  const std::vector<std::uint64_t> first = a.first_occurrences(text);
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    const std::size_t pos = text.find(patterns[k]);
    EXPECT_EQ(first[k], pos == std::string::npos ? scan::Automaton::kAbsent : pos + patterns[k].size())
        << patterns[k] << " in " << text;
  }
}

TEST(Automaton, FirstOccurrencesMatchASubstringSearch) {
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    // Three letters give nodes few children; eight give nodes many.
    const std::string alphabet = round % 2 == 0 ? "abc" : "abcdefgh";
    const auto letter = [&] { return alphabet[rng() % alphabet.size()]; };
    std::string text;  // with a letter no pattern contains
    for (int i = 0; i < 200; ++i) text += rng() % 7 == 0 ? 'z' : letter();
    std::vector<std::string> owned;
    for (int k = 0; k < 12 + round % 2 * 30; ++k) {
      std::string p;
      for (std::size_t i = 0, n = 1 + rng() % 6; i < n; ++i) p += letter();
      owned.push_back(p);
    }
    owned.push_back(owned[0]);  // a duplicate pattern
    expect_first_occurrences(owned, text);
  }
}

// Patterns and texts of three-byte characters (some sharing their first two
// bytes), with stray lead and trail bytes in the text, in the patterns, or in
// both.
TEST(Automaton, FirstOccurrencesOfCharactersMatchASubstringSearch) {
  const std::vector<std::string> kanji = {u8(u8"一"), u8(u8"丁"), u8(u8"七"), u8(u8"語"), u8(u8"あ"), "a"};
  std::vector<std::string> stray = kanji;
  stray.insert(stray.end(), {"\xE4", "\xB8", "\xE4\xB8"});
  struct Case {
    const char* name;
    const std::vector<std::string>& pattern_letters;
    const std::vector<std::string>& text_letters;
  };
  const Case cases[] = {
      {"characters", kanji, kanji},
      {"stray bytes in the text", kanji, stray},
      {"stray bytes in the patterns", stray, kanji},
      {"stray bytes in both", stray, stray},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    for (int round = 0; round < 100; ++round) {
      const auto pick = [&](const std::vector<std::string>& letters) { return letters[rng() % letters.size()]; };
      std::string text;
      for (int i = 0; i < 150; ++i) text += rng() % 9 == 0 ? std::string(u8(u8"山")) : pick(c.text_letters);
      std::vector<std::string> owned;
      for (int k = 0; k < 20; ++k) {
        std::string p;
        for (std::size_t i = 0, n = 1 + rng() % 4; i < n; ++i) p += pick(c.pattern_letters);
        owned.push_back(p);
      }
      SCOPED_TRACE(c.name);
      expect_first_occurrences(owned, text);
    }
  }
}

// Patterns that all begin with two whole three-byte characters, which the
// root loop filters by the pair (and, with few lead bytes, by a mask of the
// lead byte and the byte three on), among patterns led by ASCII or not; the
// texts hold stray bytes, FF (the filler of an empty set of other bytes) and
// characters of many lead bytes, so that some rounds have more than seven.
TEST(Automaton, FirstOccurrencesOfCharacterPairsMatchASubstringSearch) {
  const std::vector<std::string> few = {u8(u8"一"), u8(u8"丁"), u8(u8"語"), u8(u8"あ")};
  const std::vector<std::string> many = {u8(u8"ࠀ"), u8(u8"က"), u8(u8"‐"), u8(u8"あ"), u8(u8"一"), u8(u8"尭"),
                                         u8(u8"拡"), u8(u8"犬"), u8(u8"薬"), u8(u8"頭"), u8(u8"가"), u8(u8"豈")};
  const std::vector<std::string> tail = {u8(u8"一"), u8(u8"あ"), "a", "\xE4", "\xB8"};
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    const std::vector<std::string>& chars = round % 3 == 2 ? many : few;
    const auto pick = [&](const std::vector<std::string>& letters) { return letters[rng() % letters.size()]; };
    std::string text;
    for (int i = 0; i < 150; ++i) {
      switch (rng() % 12) {
        case 0: text += "\xFF"; break;
        case 1: text += pick(tail); break;
        case 2: text += "ab"; break;
        default: text += pick(chars);
      }
    }
    std::vector<std::string> owned;
    for (int k = 0; k < 12; ++k) {
      std::string p = pick(chars) + pick(chars);
      for (std::size_t i = 0, n = rng() % 3; i < n; ++i) p += pick(tail);
      owned.push_back(p);
    }
    if (round % 2 == 1) owned.push_back("ab");  // a byte other than a lead byte leaves the root
    if (round % 4 == 3) owned.push_back("\xFF" + pick(chars));
    SCOPED_TRACE(round);
    expect_first_occurrences(owned, text);
  }
}

// Asks the index whether random targets occur before random offsets, and
// checks each answer against a substring search; the index must have switched
// to its batch pass on the way.
void expect_index_agrees(const std::string& src, const std::vector<std::string>& targets) {
  std::pmr::monotonic_buffer_resource arena;
  const FrontEndResult h = test::front({src, &arena});
  TargetIndex index(h.sanitized, h.events, h.pair_links);
  std::mt19937 rng(5);
  bool switched = false;
  for (int q = 0; q < 5000; ++q) {
    const std::string& t = targets[rng() % targets.size()];
    const auto end = static_cast<std::uint32_t>(rng() % (h.sanitized.size() + 1));
    const bool expected = h.sanitized.substr(0, end).find(t) != std::string_view::npos;
    ASSERT_EQ(index.occurs_before(t, end), expected) << t << " before " << end;
    switched |= index.batch_built();
  }
  EXPECT_TRUE(switched);
  EXPECT_TRUE(index.occurs_before("", 0));
  EXPECT_FALSE(index.occurs_before("zzz", static_cast<std::uint32_t>(h.sanitized.size())));
}

// The index answers exactly as the substring search does, before and after
// it switches to its batch pass.
TEST(Annotation, TargetIndexAgreesWithSubstringSearch) {
  std::string src;
  std::vector<std::string> targets;
  for (int i = 0; i < 400; ++i) {
    const std::string t = u8(u8"語") + std::to_string(i % 37) + u8(u8"句");
    targets.push_back(t);
    src += (i % 3 == 0 ? t : std::string("xy")) + u8(u8"［＃「") + t + u8(u8"」に傍点］");
  }
  expect_index_agrees(src, targets);
}

// The same over the shapes that move the batch's lookups about: numbered
// targets of one length (most absent before their annotation), an annotation
// inside the first of two quotes (its quote is looked up after the second's),
// quotes left open, and repeats.
TEST(Annotation, TargetIndexAgreesOverNestedAndNumberedTargets) {
  std::string src;
  std::vector<std::string> targets;
  for (int i = 0; i < 600; ++i) {
    const std::string a = "target-" + std::to_string(100 + i) + "-absent";
    const std::string b = u8(u8"語") + std::to_string(i % 23) + u8(u8"句");
    const std::string c = u8(u8"猫") + std::to_string(i % 7);
    targets.push_back(a);
    targets.push_back(b);
    targets.push_back(c);
    switch (i % 4) {
      case 0: src += u8(u8"本文［＃「") + a + u8(u8"」に傍点］"); break;
      case 1:
        src += b + u8(u8"［＃「") + c + u8(u8"［＃「") + b + u8(u8"」に傍点］」「") + a + u8(u8"」に傍点］");
        break;
      case 2: src += c + u8(u8"［＃「") + b + u8(u8"に傍点］"); break;
      default: src += u8(u8"［＃「") + c + u8(u8"」「") + b + u8(u8"」に傍線］\n"); break;
    }
    // White space before the quote, which the batch passes as lenient
    // reading does.
    if (i % 5 == 0) {
      targets.push_back(a + "x");
      src += u8(u8"［＃ \n　「") + targets.back() + u8(u8"」は太字］");
    }
  }
  expect_index_agrees(src, targets);
}

}  // namespace
}  // namespace kirune::parse::classify

namespace kirune::parse::classify {
namespace {

// Malformed bodies never fail: they become generic Annotations (or text), and
// re-emitting gives back the sanitized source byte for byte.
TEST(Annotation, MalformedBodiesKeepEveryByte) {
  std::string deep = u8(u8"［＃");
  for (int i = 0; i < 10000; ++i) deep += u8(u8"［");
  for (int i = 0; i < 10000; ++i) deep += u8(u8"］");
  deep += u8(u8"］");
  const std::string sources[] = {
      deep,
      u8(u8"［＃「」に傍点］"),
      u8(u8"［＃「「猫」」に傍点］"),
      u8(u8"［＃」「に傍点］"),
      u8(u8"［＃「猫」に傍点"),
      u8(u8"［＃挿絵（a）（b）入る］"),
      u8(u8"［＃ここから") + std::string(40, '9') + u8(u8"字下げ］"),
      u8(u8"［＃<script>&amp;</script>］"),
  };
  for (const std::string& src : sources) {
    Parsed p(src);
    EXPECT_EQ(render::serialize(p.doc), src) << src.substr(0, 60);
  }
  Parsed p(deep);
  ASSERT_EQ(p.doc.source_nodes.size(), 1u);
  EXPECT_EQ(p.doc.source_nodes[0].span, (core::Span{0, static_cast<std::uint32_t>(deep.size())}));
}

}  // namespace
}  // namespace kirune::parse::classify
