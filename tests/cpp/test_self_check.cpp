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
  explicit Parsed(const std::string& src, ParseOptions options = {}) : doc((driver.parse(src, options), driver.document())) {}
};

TEST(SelfCheck, SilentOnRandomParses) {
  const std::string pieces[] = {u8(u8"｜"), u8(u8"《"), u8(u8"》"), u8(u8"［＃"), u8(u8"］"), u8(u8"［"), u8(u8"※"),
                                u8(u8"〔"), u8(u8"〕"), u8(u8"「"), u8(u8"」"), "\n", u8(u8"漢"), u8(u8"か"),
                                u8(u8"改ページ"), u8(u8"「猫」に傍点"), u8(u8"猫"), u8(u8"２字下げ"),
                                u8(u8"ここから"), u8(u8"丸1」、U+2460"), u8(u8"\uE001"),
                                u8(u8"［＃ここから２字下げ］"), u8(u8"［＃ここで字下げ終わり］"), u8(u8"［＃ここから地付き］"),
                                u8(u8"［＃ここで地付き終わり］"), u8(u8"［＃ここから罫囲み］"), u8(u8"［＃ここで罫囲み終わり］"),
                                u8(u8"［＃ここから改行天付き、折り返して２字下げ］"), u8(u8"［＃ここから３字詰め］")};
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string src;
    for (int i = 0; i < round % 40; ++i) src += pieces[rng() % std::size(pieces)];
    Parsed p(src, round % 2 == 0 ? ParseOptions{} : ParseOptions::lenient());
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
  {
    // The second indent block replaces the first; either flag turned over
    // breaks the account, and so does a flag in a strict reading.
    const std::string blocks = u8(u8"［＃ここから２字下げ］\n一\n［＃ここから４字下げ］\n二\n［＃ここで字下げ終わり］\n");
    for (std::size_t node = 0; node < 3; ++node) {
      Parsed p(blocks, ParseOptions::lenient());
      ASSERT_TRUE(self_check(p.doc).empty());
      ASSERT_EQ(p.doc.source_nodes.size(), 3u);
      ASSERT_EQ(p.doc.source_nodes[1].entry.replaces, true);
      p.doc.source_nodes[node].entry.replaces = !p.doc.source_nodes[node].entry.replaces;
      EXPECT_EQ(codes(self_check(p.doc)), std::vector<std::string>{"misplaced_replacement"}) << node;
    }
    Parsed strict(blocks);
    ASSERT_TRUE(self_check(strict.doc).empty());
    strict.doc.source_nodes[1].entry.replaces = true;
    EXPECT_EQ(codes(self_check(strict.doc)), std::vector<std::string>{"misplaced_replacement"});
  }
}

}  // namespace
}  // namespace kirune::parse
