#include <gtest/gtest.h>

#include "kirune/parse/accent.h"
#include "support.h"

namespace kirune::parse {
namespace {

using test::u8;

TEST(Accent, DecomposesSegmentContent) {
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {"cafe'", u8(u8"café")},
      {"nai:ve", u8(u8"naïve")},
      {"Ha^fen", u8(u8"Hâfen")},
      {"AE&sop", u8(u8"Æsop")},
      {"oe&uvre", u8(u8"œuvre")},
      {"Ae&", "Ae&"},                 // the ligature needs AE& or ae&; e& is no key
      {"a&e", u8(u8"åe")},            // no ligature starts at a&
      {"s&s", u8(u8"ßs")},
      {"ee'", u8(u8"eé")},
      {"e''", u8(u8"é'")},
      {"'e", "'e"},
      {"x'", "x'"},
      {"Y:", "Y:"},
      {"H/ I/ S&", "H/ I/ S&"},       // absent table keys
      {"", ""},
      {"M'a", u8(u8"Ḿa")},            // one byte longer than its input
      {"E~e~", u8(u8"Ẽẽ")},
      {u8(u8"漢e'字"), u8(u8"漢é字")},  // multi-byte characters pass through whole
      {"y:i/d/o/", u8(u8"ÿɨđø")},
      {"t,T,", u8(u8"ţŢ")},
      {"u_U&", u8(u8"ūŮ")},
  };
  for (const Row& r : rows) EXPECT_EQ(decompose_accents(r.in), r.out) << r.in;
}

TEST(Accent, TableHoldsExactly110KeysOverNineMarks) {
  int keys = 0;
  for (int letter = 0; letter < 128; ++letter) {
    for (int mark = 0; mark < 128; ++mark) {
      const bool key = accent_lookup(static_cast<unsigned char>(letter),
                                     static_cast<unsigned char>(mark)) != 0;
      if (key) {
        ++keys;
        EXPECT_TRUE(is_accent_mark(static_cast<unsigned char>(mark)));
      }
    }
  }
  EXPECT_EQ(keys, 110);
  for (char m : std::string_view("'`^:~,_/&")) EXPECT_TRUE(is_accent_mark(static_cast<unsigned char>(m)));
  EXPECT_FALSE(is_accent_mark('-'));
}

}  // namespace
}  // namespace kirune::parse
