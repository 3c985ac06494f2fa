// The self-check: silent on real parses, and each internal code fires on the
// corruption it names.
#include <gtest/gtest.h>

#include <random>

#include "kirune/parse/self_check.h"
#include "kirune/parse/parser.h"
#include "support.h"

namespace kirune::parse {
namespace {

using test::u8;

std::vector<std::string> codes(const std::vector<core::Diagnostic>& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.emplace_back(d.short_code());
  return out;
}

// A copy of a parse that a test may damage; its nodes still point into the
// driver's arena.
struct Parsed {
  Parser driver;
  ParsedDocument doc;
  explicit Parsed(const std::string& src) : doc((driver.parse(src, {}), driver.document())) {}
};

TEST(SelfCheck, SilentOnRandomParses) {
  const std::string pieces[] = {u8(u8"｜"), u8(u8"《"), u8(u8"》"), u8(u8"［＃"), u8(u8"］"), u8(u8"［"), u8(u8"※"),
                                u8(u8"〔"), u8(u8"〕"), u8(u8"「"), u8(u8"」"), "\n", u8(u8"漢"), u8(u8"か"),
                                u8(u8"改ページ"), u8(u8"「猫」に傍点"), u8(u8"猫"), u8(u8"２字下げ"),
                                u8(u8"ここから"), u8(u8"丸1」、U+2460"), u8(u8"\uE001")};
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string src;
    for (int i = 0; i < round % 40; ++i) src += pieces[rng() % std::size(pieces)];
    Parsed p(src);
    ASSERT_TRUE(self_check(p.doc).empty()) << src;
    ASSERT_TRUE(p.doc.diagnostics.size() < 1000);  // the check adds nothing to the parse
  }
}

TEST(SelfCheck, EachCodeFiresOnItsCorruption) {
  const std::string src = u8(u8"漢字《かんじ》［＃改ページ］猫［＃「猫」に傍点］");
  {
    Parsed p(src);
    ASSERT_TRUE(self_check(p.doc).empty());
    ASSERT_EQ(p.doc.registry_keys.size(), 3u);
    std::swap(p.doc.registry_keys[1], p.doc.registry_keys[2]);  // in-order walk now out of order
    const auto found = codes(self_check(p.doc));
    EXPECT_NE(std::find(found.begin(), found.end(), "registry_out_of_order"), found.end());
  }
  {
    Parsed p(src);
    p.doc.registry_values[0].tag = p.doc.registry_values[0].tag == EntryTag::InlineNode ? EntryTag::BlockLeaf
                                                                                         : EntryTag::InlineNode;
    EXPECT_EQ(codes(self_check(p.doc)), std::vector<std::string>{"registry_position_mismatch"});
  }
  {
    Parsed p(src);
    p.doc.normalized.append("\xEE\x80\x81");
    EXPECT_EQ(codes(self_check(p.doc)), std::vector<std::string>{"unregistered_sentinel"});
  }
  {
    Parsed p(src);
    p.doc.source_nodes.pop_back();  // the bouten's construct is missing
    EXPECT_EQ(codes(self_check(p.doc)), std::vector<std::string>{"residual_annotation_marker"});
  }
}

}  // namespace
}  // namespace kirune::parse
