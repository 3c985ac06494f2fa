// Every vectorised kernel against its scalar twin, on random buffers dense in
// the notation's marks, with a match at every alignment and at the last byte.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "kirune/scan/search.h"
#include "kirune/scan/triggers.h"
#include "kirune/scan/utf8.h"
#include "support.h"

namespace kirune::scan {
namespace {

using test::u8;

// Holds the search kernels of one instruction set behind function pointers, so that one test body
// can run every variant. vector_families() lists the variants this machine can execute, and the
// tests compare each result with the scalar twin on random_text() buffers, or with a position
// known from how the text was built. marks_of() turns a find_marks call into a plain vector for
// those comparisons. The mask kernels, trigger_kind_at and the UTF-8 validators take other
// arguments and are tested outside this table.
struct Family {
  const char* name;
  std::size_t (*find_byte)(std::string_view, std::size_t, std::uint8_t);
  std::size_t (*find_any2)(std::string_view, std::size_t, std::uint8_t, std::uint8_t);
  std::size_t (*find_any5)(std::string_view, std::size_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                           std::uint8_t);
  std::size_t (*find_any7)(std::string_view, std::size_t, const std::uint8_t (&)[7]);
  std::size_t (*find_any7_or_below)(std::string_view, std::size_t, const std::uint8_t (&)[7], std::uint8_t);
  std::size_t (*find_substring)(std::string_view, std::size_t, std::string_view);
  void (*find_marks)(std::string_view, Positions&);
  std::size_t (*find_non_ascii)(std::string_view, std::size_t);
};

// The AVX2 entry is added only when the CPU reports support, since running those instructions
// elsewhere would crash the whole test program. The last entry goes through the scan:: functions
// themselves, so whichever kernel they use on this machine is tested too.
std::vector<Family> vector_families() {
  std::vector<Family> f{
      {"sse2", sse2::find_byte, sse2::find_any2, sse2::find_any5, sse2::find_any7, sse2::find_any7_or_below, sse2::find_substring, sse2::find_marks,
       sse2::find_non_ascii}};
  if (cpu_has_avx2()) {
    f.push_back({"avx2", avx2::find_byte, avx2::find_any2, avx2::find_any5, avx2::find_any7, avx2::find_any7_or_below, avx2::find_substring, avx2::find_marks,
                 avx2::find_non_ascii});
  }
  f.push_back({"dispatch", scan::find_byte, scan::find_any2, scan::find_any5, scan::find_any7, scan::find_any7_or_below, scan::find_substring, scan::find_marks,
               scan::find_non_ascii});
  return f;
}

// Pieces a random buffer is made of: every trigger, their near neighbours,
// line feeds, ASCII, kana and a four-byte character.
const std::vector<std::string>& pieces() {
  // The near neighbours share bytes with real marks, to catch a kernel that tests too few of the
  // three. For example ⼃ is E2 BC 83 and ＃ is EF BC 83, while ｊ (EF BD 8A) has the first two bytes
  // of ｜ and the last of 《. The NUL needs the counted constructor, because a "\0" literal would
  // become an empty string.
  static const std::vector<std::string> p = {
      u8(u8"｜"), u8(u8"《"), u8(u8"》"), u8(u8"［"), u8(u8"］"), u8(u8"＃"), u8(u8"※"),
      u8(u8"〔"), u8(u8"〕"), u8(u8"「"), u8(u8"」"), u8(u8"『"), u8(u8"〃"), u8(u8"〜"),
      u8(u8"ｊ"), u8(u8"⼃"), u8(u8"\uE001"), "\n", "\r", "a", "-", "'", u8(u8"漢"),
      u8(u8"か"), u8(u8"𠀋"), std::string(1, '\0'), "\x1F", " "};
  return p;
}

// The count is in pieces, not bytes, and zero gives an empty string. Each call advances the
// generator, so adding or moving a call changes all later texts of that test.
std::string random_text(std::mt19937& rng, std::size_t pieces_count) {
  std::string s;
  std::uniform_int_distribution<std::size_t> pick(0, pieces().size() - 1);
  for (std::size_t i = 0; i < pieces_count; ++i) s += pieces()[pick(rng)];
  return s;
}

// Starts from an empty list, so the result holds only what f appended.
std::vector<std::uint32_t> marks_of(void (*f)(std::string_view, Positions&), std::string_view t) {
  Positions out;
  f(t, out);
  return {out.begin(), out.end()};
}

TEST(Scan, KernelsAgreeWithScalarOnRandomMarkDenseText) {
  std::mt19937 rng(20261215);
  // The needles include one that begins and ends with the same character and one of 70 bytes,
  // longer than a 64-byte block.
  const std::string needles[] = {u8(u8"〔"), u8(u8"》"), "a-", u8(u8"「漢"), u8(u8"か《か"),
                                 std::string(70, 'a')};
  for (int round = 0; round < 400; ++round) {
    // Rounds 0, 80, 160 and so on give an empty text.
    const std::string text = random_text(rng, round % 80);
    // The upper bound is one past the end, so kernels are also started at the end and beyond it.
    std::uniform_int_distribution<std::size_t> from_dist(0, text.size() + 1);
    for (const Family& f : vector_families()) {
      const std::string_view t = text;
      SCOPED_TRACE(std::string(f.name) + " seed round " + std::to_string(round));
      // find_marks takes no start offset, so one comparison per family and text is enough.
      EXPECT_EQ(marks_of(f.find_marks, t), marks_of(scalar::find_marks, t));
      for (int probe = 0; probe < 8; ++probe) {
        const std::size_t from = from_dist(rng);
        // 0xEE occurs in the pieces only as the first byte of U+E001.
        EXPECT_EQ(f.find_byte(t, from, 0xEE), scalar::find_byte(t, from, 0xEE));
        EXPECT_EQ(f.find_byte(t, from, '\n'), scalar::find_byte(t, from, '\n'));
        // A NUL in the text is a real match, but zeros a kernel may have used to pad its last
        // block must not be reported.
        EXPECT_EQ(f.find_byte(t, from, 0), scalar::find_byte(t, from, 0));
        EXPECT_EQ(f.find_any2(t, from, '\n', 0xEE), scalar::find_any2(t, from, '\n', 0xEE));
        EXPECT_EQ(f.find_any5(t, from, '\'', '-', 0x8C, 0, '\r'), scalar::find_any5(t, from, '\'', '-', 0x8C, 0, '\r'));
        const std::uint8_t seven[7] = {'\n', 0xEE, '<', '>', '&', '"', '\''};
        EXPECT_EQ(f.find_any7(t, from, seven), scalar::find_any7(t, from, seven));
        // The limits include both ends of the byte range. With 0x80 and 0xFF the top bit is set,
        // where a signed byte comparison would order values wrongly. The pieces hold 0x1F and a
        // space, one on each side of the limit 0x20.
        for (const std::uint8_t below : {0, 1, 0x0B, 0x20, 0x80, 0xFF}) {
          EXPECT_EQ(f.find_any7_or_below(t, from, seven, below), scalar::find_any7_or_below(t, from, seven, below))
              << int{below};
        }
        EXPECT_EQ(f.find_non_ascii(t, from), scalar::find_non_ascii(t, from));
        for (const std::string& n : needles) {
          EXPECT_EQ(f.find_substring(t, from, n), scalar::find_substring(t, from, n)) << n;
        }
      }
    }
  }
}

// The 64-byte masks the target automaton's root loop reads, from every
// offset (the last blocks take the padded path) of random texts.
TEST(Scan, MasksAgreeWithScalarFromEveryOffset) {
  using Mask7 = std::uint64_t (*)(std::string_view, std::size_t, const std::uint8_t (&)[7]);
  using PairMask = std::uint64_t (*)(std::string_view, std::size_t, const std::uint8_t (&)[7],
                                     const std::uint8_t (&)[7], const std::uint8_t (&)[7]);
  // Each pair keeps the two mask kernels of one instruction set together. The AVX2 pair is added
  // below under the same CPU check as in vector_families().
  std::vector<std::pair<Mask7, PairMask>> kernels = {{sse2::any7_mask64, sse2::lead_pair_mask64},
                                                     {scan::any7_mask64, scan::lead_pair_mask64}};
  if (cpu_has_avx2()) kernels.emplace_back(avx2::any7_mask64, avx2::lead_pair_mask64);
  // The tables have a fixed length of seven, so spare slots repeat a value already present.
  const std::uint8_t lead[7] = {0xE6, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3};  // 漢 か and the marks
  const std::uint8_t second[7] = {0xE3, 0xEF, 0, 0xF0, 0xF0, 0xF0, 0xF0};  // 0 as in the padding
  const std::uint8_t other[7] = {'a', '\n', 0, 0, 0, 0, 0};
  std::mt19937 rng(64);
  for (int round = 0; round < 60; ++round) {
    const std::string text = random_text(rng, static_cast<std::size_t>(round) * 3);
    // Going to size + 1 makes every text, the empty one included, end with a start at the end and
    // one past it.
    for (std::size_t from = 0; from <= text.size() + 1; ++from) {
      SCOPED_TRACE("round " + std::to_string(round) + " from " + std::to_string(from));
      // The scalar masks depend only on the text and offset, so they are computed once and shared
      // by all kernels.
      const std::uint64_t any = scalar::any7_mask64(text, from, lead);
      const std::uint64_t pair = scalar::lead_pair_mask64(text, from, lead, second, other);
      for (const auto& [mask7, pair_mask] : kernels) {
        // ASSERT ends the test at the first mismatch; one broken kernel would otherwise report at
        // thousands of offsets.
        ASSERT_EQ(mask7(text, from, lead), any);
        ASSERT_EQ(pair_mask(text, from, lead, second, other), pair);
      }
    }
  }
}

TEST(Scan, MatchAtEveryAlignmentAndAtTheEnd) {
  const std::string mark = u8(u8"「");
  // Starts at 3, the byte length of the mark, and runs past 64 so that full blocks and short tails
  // both occur.
  for (std::size_t len = 3; len <= 100; ++len) {
    // The last value of at puts the mark's final byte on the last byte of the text. Writing at + 3
    // <= len avoids an unsigned subtraction.
    for (std::size_t at = 0; at + 3 <= len; ++at) {
      std::string text(len, 'x');
      // Three bytes replace three, so the length stays len and every other byte is an x.
      text.replace(at, 3, mark);
      for (const Family& f : vector_families()) {
        SCOPED_TRACE(std::string(f.name) + " len " + std::to_string(len) + " at " + std::to_string(at));
        ASSERT_EQ(marks_of(f.find_marks, text), std::vector<std::uint32_t>{static_cast<std::uint32_t>(at)});
        // The mark is E3 80 8C, so its bytes stand at at, at + 1 and at + 2. With at = 5, the
        // search for 0xE3 gives 5 and the one for 0x8C below gives 7.
        ASSERT_EQ(f.find_byte(text, 0, 0xE3), at);
        ASSERT_EQ(f.find_byte(text, at + 1, 0xE3), npos);
        ASSERT_EQ(f.find_non_ascii(text, 0), at);
        // When the mark ends the text, at + 3 equals its length, so this also starts a search at
        // the end.
        ASSERT_EQ(f.find_non_ascii(text, at + 3), npos);
        ASSERT_EQ(f.find_any2(text, 0, 0x01, 0x8C), at + 2);
        // Both 0x8C and 0x80 are wanted; the nearer one, 0x80 at at + 1, must win whatever the
        // argument order.
        ASSERT_EQ(f.find_any5(text, 0, 0x8C, 0x01, 0x02, 0x03, 0x80), at + 1);
        const std::uint8_t seven[7] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x8C};
        ASSERT_EQ(f.find_any7(text, 0, seven), at + 2);
        ASSERT_EQ(f.find_substring(text, 0, mark), at);
        ASSERT_EQ(f.find_substring(text, at + 1, mark), npos);
        // The needle is the whole rest of the text, from 3 up to 100 bytes, so its length varies
        // with the alignment.
        ASSERT_EQ(f.find_substring(text, 0, text.substr(at)), at);  // match ending at the last byte
      }
    }
  }
}

TEST(Scan, MarkListsGrowPastTheirFirstSizeAndAppend) {
  // Every byte a mark (line feeds), and three marks per four bytes: far more
  // positions than the first size of the list, which then has to grow.
  std::string feeds(5000, '\n');
  std::string dense;
  for (int i = 0; i < 3000; ++i) dense += u8(u8"「") + "\n" + u8(u8"《");
  for (const Family& f : vector_families()) {
    SCOPED_TRACE(f.name);
    for (const std::string& text : {feeds, dense}) {
      Positions out;
      out.push_back(7);  // kept in front
      f.find_marks(text, out);
      // The leading 7 shows that find_marks appends: it must neither clear the list nor shift the
      // new positions by what was there.
      std::vector<std::uint32_t> expected{7};
      const auto scalar_marks = marks_of(scalar::find_marks, text);
      expected.insert(expected.end(), scalar_marks.begin(), scalar_marks.end());
      EXPECT_EQ(std::vector<std::uint32_t>(out.begin(), out.end()), expected);
    }
    // Each of the 3000 repeats has three marks: 「, the line feed and 《. The fixed number would
    // catch a loss that the vector and scalar kernels share.
    EXPECT_EQ(marks_of(f.find_marks, dense).size(), 9000u);
  }
}

TEST(Scan, TriggerKindOfEveryThreeByteSequence) {
  // The eleven marks by kind number, and -1 for every other sequence.
  const std::pair<std::string, int> marks[] = {
      {u8(u8"｜"), 0}, {u8(u8"《"), 1}, {u8(u8"》"), 2}, {u8(u8"［"), 5}, {u8(u8"］"), 6}, {u8(u8"＃"), 7},
      {u8(u8"※"), 8}, {u8(u8"〔"), 9}, {u8(u8"〕"), 10}, {u8(u8"「"), 11}, {u8(u8"」"), 12}};
  std::map<std::uint32_t, int> expected;
  for (const auto& [mark, kind] : marks) {
    const auto* b = reinterpret_cast<const unsigned char*>(mark.data());
    // Packs the bytes with the first one highest: 「 (E3 80 8C) becomes 0xE3808C. The loop below
    // unpacks its key in the same order.
    expected[std::uint32_t{b[0]} << 16 | std::uint32_t{b[1]} << 8 | b[2]] = kind;
  }
  int found = 0;
  // Runs through all 16,777,216 three-byte values, most of which are not valid UTF-8.
  for (std::uint32_t key = 0; key < (1u << 24); ++key) {
    const unsigned char bytes[3] = {static_cast<unsigned char>(key >> 16), static_cast<unsigned char>(key >> 8),
                                    static_cast<unsigned char>(key)};
    const std::optional<core::TriggerKind> found_kind = trigger_kind_at(bytes);
    const int kind = found_kind ? static_cast<int>(*found_kind) : -1;
    const auto it = expected.find(key);
    if (it == expected.end()) {
      ASSERT_EQ(kind, -1) << std::hex << key;
    } else {
      ASSERT_EQ(kind, it->second) << std::hex << key;
      ++found;
    }
  }
  // Shows that the eleven keys are distinct and were all reached.
  EXPECT_EQ(found, 11);
}

TEST(Scan, EdgeArguments) {
  for (const Family& f : vector_families()) {
    EXPECT_EQ(f.find_byte("", 0, 'a'), npos);
    EXPECT_EQ(f.find_byte("abc", 3, 'c'), npos);
    EXPECT_EQ(f.find_byte("abc", 99, 'c'), npos);
    // An empty needle matches at the start offset itself.
    EXPECT_EQ(f.find_substring("abc", 1, ""), 1u);
    EXPECT_EQ(f.find_substring("abc", 0, "abcd"), npos);
    EXPECT_EQ(f.find_substring("abc", 4, "a"), npos);
    EXPECT_TRUE(marks_of(f.find_marks, "").empty());
    EXPECT_TRUE(marks_of(f.find_marks, "\xE3\x80").empty());  // cut mark at the end
    // The line feed after a cut mark must still be found, at index 2.
    EXPECT_EQ(marks_of(f.find_marks, "\xE3\x80\n"), std::vector<std::uint32_t>{2});
  }
}

TEST(Utf8, Validation) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8(u8(u8"漢字《かんじ》𠀋\uE001") + std::string(20, 'a')));
  // Among these are a stray continuation byte, overlong forms, cut sequences, the surrogate U+D800
  // (ED A0 80) and U+110000, one past the last code point (F4 90 80 80).
  const std::string bad[] = {"\x80", "\xC0\xAF", "\xC2", "\xE3\x80", "\xED\xA0\x80",
                             "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF",
                             std::string(9, 'a') + "\xE0\x80\x80", "\xF0\x80\x80\x80"};
  for (const std::string& b : bad) EXPECT_FALSE(is_valid_utf8(b)) << b.size();
}

// The vector validator stops where the scalar one does: every faulty form at
// every alignment within and across 32-byte blocks, inside valid text of
// every character length, and on random bytes.
TEST(Utf8, VectorPrefixAgreesWithScalar) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2 here";
  // Literals such as "\xC2" "a" are split because a hex escape would otherwise take the a as
  // another digit.
  const std::string faults[] = {"\x80", "\xBF\x80", "\xC0\xAF", "\xC1\xBF", "\xC2", "\xC2" "a", "\xE3\x80",
                                "\xE3\x80" "a", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xEF\xBF", "\xF0\x8F\xBF\xBF",
                                "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF0\x9F\x98", "\xFE", "\xFF",
                                "\xE3\x81\x82\x80", u8(u8"𠀋") + "\x80"};
  const std::string fills[] = {"a", u8(u8"é"), u8(u8"漢"), u8(u8"𠀋")};
  for (const std::string& fill : fills) {
    for (std::size_t before = 0; before < 100; ++before) {
      // Whole characters are added until the size reaches before, so the prefix stays valid. With
      // a three-byte fill, before = 1, 2 and 3 all give 3 bytes.
      std::string valid;
      while (valid.size() < before) valid += fill;
      for (const std::string& fault : faults) {
        // The empty ending leaves a cut sequence at the very end of the text, while 40 bytes put
        // more than a 32-byte block after the fault.
        for (const std::string& after : {std::string(), std::string(40, 'b'), fill + fill}) {
          const std::string text = valid + fault + after;
          EXPECT_EQ(avx2::valid_utf8_prefix(text), scalar::valid_utf8_prefix(text)) << before << " " << fault.size();
        }
      }
      const std::string clean = valid + fill + std::string(before % 40, 'c');
      EXPECT_EQ(avx2::valid_utf8_prefix(clean), clean.size());
    }
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text = random_text(rng, 1 + round % 90);
    std::uniform_int_distribution<int> byte(0, 255);
    // The new byte may leave the text valid, so the outcome is compared with the scalar one
    // instead of being assumed faulty.
    if (round % 3 == 0 && !text.empty()) text[rng() % text.size()] = static_cast<char>(byte(rng));
    EXPECT_EQ(avx2::valid_utf8_prefix(text), scalar::valid_utf8_prefix(text)) << round;
  }
}

}  // namespace
}  // namespace kirune::scan
