/*
 * Checks the rewrites applied to source text before it is parsed: leading BOMs go, CR and CRLF
 * become LF, a ruler line after text gets an empty line before it, accent marks inside 〔〕 are
 * composed, and U+E001 to U+E004 become U+FFFD. Most tests pass a string to sanitize and compare
 * text(). The owned flag tells whether a new text was made; when it is false the result is a view
 * into the input, which must then outlive it. Diagnostics give positions in the rewritten text.
 * The last two tests call the CR search and the white space helpers directly.
 */
#include <gtest/gtest.h>

#include <random>

#include "kirune/parse/sanitize.h"
#include "kirune/scan/lines.h"
#include "support.h"

namespace kirune::parse {
namespace {

using test::u8;

const std::string kBom = "\xEF\xBB\xBF";
// Ten equal bytes are the shortest ruler; the rows also try nine.
const std::string kDash10(10, '-');
const std::string kIdeoSpace = u8(u8"\u3000");

TEST(Sanitize, RewritesInOrder) {
  struct Row {
    std::string name, in, out;
  };
  const std::string honbun = u8(u8"本文");
  // The "composed" row needs the order of the steps: the ruler is found only once the line ends
  // are plain line feeds. In "line endings" a CR followed by CRLF counts as two line ends. A line
  // of white space alone counts as empty, so no further line is added before the ruler.
  const Row rows[] = {
      {"empty", "", ""},
      {"only boms", kBom + kBom, ""},
      {"leading boms", kBom + kBom + honbun, honbun},
      {"inner bom stays", u8(u8"本") + kBom + u8(u8"文"), u8(u8"本") + kBom + u8(u8"文")},
      {"bom after space stays", " " + kBom, " " + kBom},
      {"line endings", "a\r\nb\rc\r\r\nd\r", "a\nb\nc\n\nd\n"},
      {"ruler after text", honbun + "\n" + kDash10 + "\n", honbun + "\n\n" + kDash10 + "\n"},
      {"ruler after blank", honbun + "\n\n" + kDash10, honbun + "\n\n" + kDash10},
      {"ruler first line", kDash10 + "\n" + honbun, kDash10 + "\n" + honbun},
      {"ruler too short", honbun + "\n" + std::string(9, '-'), honbun + "\n" + std::string(9, '-')},
      {"ruler trimmed", honbun + "\n" + kIdeoSpace + kDash10 + kIdeoSpace,
       honbun + "\n\n" + kIdeoSpace + kDash10 + kIdeoSpace},
      {"ruler mixed bytes", honbun + "\n-----=====", honbun + "\n-----====="},
      {"two rulers", "a\n" + std::string(10, '=') + "\n" + std::string(10, '_'),
       "a\n\n" + std::string(10, '=') + "\n\n" + std::string(10, '_')},
      {"ruler after space-only line", "a\n \n" + kDash10, "a\n \n" + kDash10},
      {"accent", u8(u8"〔e'〕"), u8(u8"〔é〕")},
      {"accent word", u8(u8"〔cafe'〕"), u8(u8"〔café〕")},
      {"no accent mark", u8(u8"〔abc〕"), u8(u8"〔abc〕")},
      {"accent unclosed", u8(u8"〔e'"), u8(u8"〔e'")},
      {"accent nested open", u8(u8"〔a〔e'〕"), u8(u8"〔a〔é〕")},
      {"close before open", u8(u8"x〕〔e'〕"), u8(u8"x〕〔é〕")},
      {"two segments", u8(u8"〔e'〕と〔a`〕"), u8(u8"〔é〕と〔à〕")},
      {"accent marks outside brackets", "e' a`", "e' a`"},
      {"reserved", u8(u8"本文\uE002"), u8(u8"本文\uFFFD")},
      {"other private use", u8(u8"\uE000\uE005"), u8(u8"\uE000\uE005")},
      {"composed", kBom + honbun + "\r\n" + kDash10 + "\r\n", honbun + "\n\n" + kDash10 + "\n"},
      {"crlf before accent", u8(u8"〔e'\r\n〕"), u8(u8"〔é\n〕")},
  };
  for (const Row& r : rows) {
    // The result may be a view of r.in, which the table keeps alive.
    const Sanitized s = sanitize(r.in);
    EXPECT_EQ(s.text(), r.out) << r.name;
  }
}

// Each rewrite is still found when what calls for it stands far into the
// text: across the 16 KiB windows the first look reads, after a long line
// that starts with a ruler byte, or after white space.
TEST(Sanitize, FindsEachRewriteAnywhere) {
  const std::string accent = u8(u8"〔e'〕"), accented = u8(u8"〔é〕");
  // The opening bracket takes three bytes. After 16381 bytes it ends exactly at the 16384 mark,
  // after 16382 and 16383 it lies across it, and after 16384 it starts the second window. 40000
  // reaches the third.
  for (const std::size_t lead : {std::size_t{1}, std::size_t{16381}, std::size_t{16382}, std::size_t{16383},
                                 std::size_t{16384}, std::size_t{40000}}) {
    const std::string pad(lead, 'a');
    const std::string dashes = "-- " + std::string(lead, 'b') + "\n";  // a long line, no ruler
    struct Row {
      std::string in, out;
    };
    // The last row is long enough for a ruler but mixes three different bytes, so it must come
    // back unchanged.
    const Row rows[] = {
        {pad + accent, pad + accented},
        {dashes + accent, dashes + accented},
        {pad + "\r\n", pad + "\n"},
        {pad + "\n" + kIdeoSpace + " " + kDash10, pad + "\n\n" + kIdeoSpace + " " + kDash10},
        {dashes + "x\n" + kDash10, dashes + "x\n\n" + kDash10},
        {pad + u8(u8"\uE003"), pad + u8(u8"\uFFFD")},
        {"-- " + pad + u8(u8"\uE003"), "-- " + pad + u8(u8"\uFFFD")},  // after a ruler byte on its line
        {"x-" + pad + "\r\n", "x-" + pad + "\n"},
        {pad + "\n" + std::string(9, '=') + "-" + std::string(lead, '_'),
         pad + "\n" + std::string(9, '=') + "-" + std::string(lead, '_')},
    };
    for (std::size_t k = 0; k < std::size(rows); ++k) {
      const Sanitized s = sanitize(rows[k].in);
      // Compared inside EXPECT_TRUE so that a failure does not print strings of 40000 bytes; the
      // lead and row number identify the case.
      EXPECT_TRUE(s.text() == rows[k].out) << "lead " << lead << ", row " << k;
      // A new text may be made only if something really changed.
      EXPECT_EQ(s.owned, rows[k].in != rows[k].out) << "lead " << lead << ", row " << k;
    }
  }
}

TEST(Sanitize, UnchangedTextIsNotCopied) {
  const std::string src = u8(u8"本文です。\n「会話」\n") + std::string(100, 'x');
  const Sanitized s = sanitize(src);
  EXPECT_FALSE(s.owned);
  // Equal addresses show that the view points at the source itself.
  EXPECT_EQ(s.text().data(), src.data());
  const std::string with_bom = kBom + src;
  const Sanitized b = sanitize(with_bom);
  EXPECT_FALSE(b.owned);
  // A leading BOM is skipped by starting the view three bytes later, so it does not force a copy
  // either.
  EXPECT_EQ(b.text().data(), with_bom.data() + 3);
}

TEST(Sanitize, ReportsEachReservedCodePoint) {
  // U+E000 and U+E005 lie just outside the reserved range and must be neither replaced nor
  // reported.
  const std::string src = u8(u8"本文\uE002a\uE001\uE004\uE000\uE005\uE003");
  const Sanitized s = sanitize(src);
  EXPECT_EQ(s.text(), u8(u8"本文\uFFFDa\uFFFD\uFFFD\uE000\uE005\uFFFD"));
  ASSERT_EQ(s.diagnostics.size(), 4u);
  const std::uint32_t cps[] = {0xE002, 0xE001, 0xE004, 0xE003};
  // The replacement is three bytes long like the code point it replaces, so earlier replacements
  // shift nothing. The two kanji take 0 to 6, the first sentinel 6 to 9, the letter a stands at 9
  // and the next one starts at 10.
  const std::uint32_t starts[] = {6, 10, 13, 22};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s.diagnostics[i].code(), "kirune::lex::source_contains_pua");
    EXPECT_EQ(s.diagnostics[i].code_point, cps[i]);
    EXPECT_EQ(s.diagnostics[i].span, (core::Span{starts[i], starts[i] + 3}));
  }
}

TEST(Sanitize, ReservedSpansPointIntoTheRewrittenText) {
  // The BOM and CRLF shorten the text before the reserved code point.
  const std::string src = kBom + "a\r\n" + u8(u8"\uE001");
  const Sanitized s = sanitize(src);
  ASSERT_EQ(s.diagnostics.size(), 1u);
  // In the source the code point starts at byte 6. Without the BOM's three bytes and the CR it
  // starts at 2.
  EXPECT_EQ(s.diagnostics[0].span, (core::Span{2, 5}));
  EXPECT_EQ(s.text(), "a\n" + u8(u8"\uFFFD"));
}

TEST(Sanitize, CarriageReturnProbeFindsEveryPosition) {
  // A single CR at every offset of texts around the word-parallel block sizes,
  // with every alignment of the text start.
  std::string storage(80, 'a');
  // Eight offsets cover each alignment to an 8-byte word. The longest view ends at 47, inside the
  // 80 bytes of storage.
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t len = 0; len <= 40; ++len) {
      const std::string_view text(storage.data() + offset, len);
      EXPECT_FALSE(contains_cr(text));
      for (std::size_t at = 0; at < len; ++at) {
        storage[offset + at] = '\r';
        EXPECT_TRUE(contains_cr(text)) << offset << " " << len << " " << at;
        // Restores the byte, so that each check sees exactly one CR and the next view starts with
        // none.
        storage[offset + at] = 'a';
      }
    }
  }
  // Bytes that differ from 0x0D by one bit or carry must not be flagged.
  EXPECT_FALSE(contains_cr(std::string(64, '\x0C') + std::string(64, '\x8D') + std::string(64, '\x0E')));
}

TEST(Sanitize, TrimsUnicodeWhiteSpace) {
  // Includes both ends of the run from U+2000 to U+200A; the character right after it, U+200B, is
  // tried separately below.
  const std::string ws = u8(u8"\t \u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000");
  EXPECT_EQ(scan::trim_white_space(ws + "x" + ws), "x");
  EXPECT_EQ(scan::trim_white_space(ws), "");
  // U+200B is not White_Space.
  EXPECT_EQ(scan::trim_white_space(u8(u8"\u200Bx")), u8(u8"\u200Bx"));
  // White space on both sides is trimmed before the ten bytes are judged, whereas U+200B in the
  // next check stays and spoils the line.
  EXPECT_TRUE(scan::is_ruler_line(u8(u8"\u2003__________\u00A0")));
  EXPECT_FALSE(scan::is_ruler_line(u8(u8"\u200B__________")));
}

}  // namespace
}  // namespace kirune::parse
