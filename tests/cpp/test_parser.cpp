#include <gtest/gtest.h>

#include <random>

#include "kirune/parse/parser.h"
#include "kirune/support/retaining_resource.h"
#include "support.h"

namespace kirune::parse {
namespace {

using test::u8;

TEST(Pipeline, EmptyAndBomOnlySourcesGiveEmptyResults) {
  for (const std::string& src : {std::string(), std::string("\xEF\xBB\xBF\xEF\xBB\xBF")}) {
    std::pmr::monotonic_buffer_resource arena;
    const FrontEndResult h = test::front({src, &arena});
    EXPECT_TRUE(h.sanitized.empty());
    EXPECT_TRUE(h.events.empty());
    EXPECT_TRUE(h.pair_links.empty());
    EXPECT_TRUE(h.diagnostics.empty());
  }
}

TEST(Pipeline, DiagnosticsInTheirFixedOrder) {
  // Text order would interleave them; the order is PUA, unmatched, unclosed.
  const std::string src = u8(u8"「a」」\uE001《「b");
  const test::Parsed parsed(src);
  const ParsedDocument& doc = parsed.doc;
  std::vector<std::string> codes;
  for (const auto& d : doc.diagnostics) codes.emplace_back(d.short_code());
  EXPECT_EQ(codes, (std::vector<std::string>{"source_contains_pua", "unmatched_close",
                                             "unclosed_bracket", "unclosed_bracket"}));
  EXPECT_EQ(doc.diagnostics[2].span.start, 16u);  // innermost 「 first
  EXPECT_EQ(doc.diagnostics[3].span.start, 13u);
}

TEST(Pipeline, PuaThenUnclosed) {
  const std::string src = u8(u8"\uE001「");
  const test::Parsed parsed(src);
  const ParsedDocument& doc = parsed.doc;
  ASSERT_EQ(doc.diagnostics.size(), 2u);
  EXPECT_EQ(doc.diagnostics[0].code(), "kirune::lex::source_contains_pua");
  EXPECT_EQ(doc.diagnostics[1].code(), "kirune::lex::unclosed_bracket");
}

TEST(Pipeline, SanitizedTextIsCopiedIntoTheArena) {
  const std::string src = u8(u8"漢字《かんじ》");
  std::array<std::byte, 4096> chunk;
  std::pmr::monotonic_buffer_resource arena(chunk.data(), chunk.size(), std::pmr::null_memory_resource());
  const FrontEndResult h = test::front({src, &arena});
  EXPECT_EQ(h.sanitized, src);
  EXPECT_NE(h.sanitized.data(), src.data());
  const auto* p = reinterpret_cast<const std::byte*>(h.sanitized.data());
  EXPECT_TRUE(p >= chunk.data() && p < chunk.data() + chunk.size());
  EXPECT_EQ(test::describe_paired(h.events), "Text 0-6, Open:ruby 6-9, Text 9-18, Close:ruby 18-21");
}

TEST(Pipeline, RepeatedRunsAreEqual) {
  const std::string src = u8(u8"\uFEFF本文\r\n「会話《かいわ》」］\n----------\n〔e'〕\uE003");
  std::pmr::monotonic_buffer_resource a1, a2;
  const FrontEndResult h1 = test::front({src, &a1});
  const FrontEndResult h2 = test::front({src, &a2});
  EXPECT_EQ(h1.sanitized, h2.sanitized);
  EXPECT_TRUE(std::equal(h1.events.begin(), h1.events.end(), h2.events.begin(), h2.events.end()));
  EXPECT_TRUE(std::equal(h1.pair_links.begin(), h1.pair_links.end(), h2.pair_links.begin(),
                         h2.pair_links.end()));
  EXPECT_EQ(h1.diagnostics, h2.diagnostics);
}

// The cap applies to the sanitized text, which can be longer than the source:
// a ruler line gains an LF (shown with a small cap). A refused text is a value
// with the length it would have had, and leaves the driver usable and empty.
TEST(Pipeline, CapAppliesToTheSanitizedLength) {
  const std::string src = "a\n----------";  // 12 bytes, sanitized to 13
  Parser driver;
  std::pmr::monotonic_buffer_resource arena;
  const std::variant<FrontEndResult, Refusal> front = front_end({src, &arena}, 12);
  ASSERT_TRUE(std::holds_alternative<Refusal>(front));
  EXPECT_EQ(std::get<Refusal>(front).offset, 13u);

  ASSERT_FALSE(driver.parse(src, {}, Residence::copied, 13).has_value());
  EXPECT_EQ(std::string_view(driver.document().normalized), "a\n\n----------");
  const std::optional<Refusal> refused = driver.parse(src, {}, Residence::copied, 12);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->reason, Refusal::Reason::too_long);
  EXPECT_EQ(refused->offset, 13u);
  EXPECT_TRUE(driver.document().normalized.empty());
  EXPECT_TRUE(driver.document().sanitized.empty());
  ASSERT_FALSE(driver.parse("b", {}).has_value());
  EXPECT_EQ(std::string_view(driver.document().normalized), "b");
}

TEST(Pipeline, InvalidUtf8IsRefusedAtItsFirstBadByte) {
  Parser driver;
  ASSERT_FALSE(driver.parse("ok", {}).has_value());
  const std::optional<Refusal> refused = driver.parse(u8(u8"漢\xFF") + "", {});
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->reason, Refusal::Reason::invalid_utf8);
  EXPECT_EQ(refused->offset, 3u);
  EXPECT_TRUE(driver.document().normalized.empty());
}

// In place, a text that needs no rewriting is read where it is; one that
// does is copied either way.
TEST(Pipeline, InPlaceReadsAnUnrewrittenText) {
  Parser driver;
  const std::string plain = u8(u8"漢字《かんじ》");
  ASSERT_FALSE(driver.parse(plain, {}, Residence::in_place).has_value());
  EXPECT_EQ(driver.document().sanitized.data(), plain.data());
  ASSERT_FALSE(driver.parse(plain, {}, Residence::copied).has_value());
  EXPECT_NE(driver.document().sanitized.data(), plain.data());
  const std::string crlf = "a\r\nb";
  ASSERT_FALSE(driver.parse(crlf, {}, Residence::in_place).has_value());
  EXPECT_EQ(driver.document().sanitized, "a\nb");
}

// Random valid UTF-8 dense in marks: every input yields a result whose events
// tile the sanitized text exactly, on character boundaries.
TEST(Pipeline, RandomInputsTileTheText) {
  const std::string pieces[] = {u8(u8"｜"), u8(u8"《"), u8(u8"》"), u8(u8"［"), u8(u8"］"),
                                u8(u8"＃"), u8(u8"※"), u8(u8"〔"), u8(u8"〕"), u8(u8"「"),
                                u8(u8"」"), "\n",      "\r",      "'",       "e",
                                u8(u8"漢"), u8(u8"\uE002"), "\xEF\xBB\xBF", "----------", u8(u8"𠀋")};
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  for (int round = 0; round < 2000; ++round) {
    std::string src;
    for (int i = 0; i < round % 60; ++i) src += pieces[pick(rng)];
    std::pmr::monotonic_buffer_resource arena;
    const FrontEndResult h = test::front({src, &arena});
    std::uint32_t cursor = 0;
    for (const auto& e : h.events) {
      ASSERT_EQ(e.start, cursor) << src;
      ASSERT_LT(e.start, e.end);
      ASSERT_TRUE(core::is_char_boundary(h.sanitized, e.end));
      cursor = e.end;
    }
    ASSERT_EQ(cursor, h.sanitized.size()) << src;
    // The unclosed list names open events, each once, in text order.
    for (std::size_t k = 0; k < h.unclosed.size(); ++k) {
      ASSERT_LT(h.unclosed[k], h.events.size()) << src;
      ASSERT_EQ(h.events[h.unclosed[k]].tag, parse::EventTag::PairOpen) << src;
      if (k > 0) {
        ASSERT_LT(h.unclosed[k - 1], h.unclosed[k]) << src;
      }
    }
    const std::size_t unclosed = h.unclosed.size();
    std::size_t bracket_diags = 0;
    for (const auto& d : h.diagnostics) bracket_diags += d.kind != core::DiagnosticKind::source_contains_pua;
    ASSERT_EQ(bracket_diags, unclosed + std::count_if(h.events.begin(), h.events.end(), [](const auto& e) {
                               return e.tag == parse::EventTag::Unmatched;
                             }));
  }
}

}  // namespace
}  // namespace kirune::parse

namespace kirune::parse {
namespace {

// An arena over a retaining upstream asks for the same chunks on every parse
// of one text, so the memory it holds stops growing after the first parse.
TEST(Pipeline, RetainedChunksAreReusedAcrossParses) {
  std::string src;
  for (int i = 0; i < 2000; ++i) src += test::u8(u8"「漢字《かんじ》」［＃注］\n");
  std::vector<std::byte> first(64);  // a small first chunk, so that the parse needs more
  support::RetainingResource chunks;
  std::pmr::monotonic_buffer_resource arena(first.data(), first.size(), &chunks);
  std::size_t held_after_first = 0;
  for (int call = 0; call < 20; ++call) {
    arena.release();
    const FrontEndResult h = test::front({src, &arena});
    ASSERT_EQ(h.pair_links.size(), 6000u);
    if (call == 0) held_after_first = chunks.held_bytes();
  }
  EXPECT_GT(held_after_first, src.size());
  EXPECT_EQ(chunks.held_bytes(), held_after_first);
}

TEST(Pipeline, RecycledArraysGiveTheSameResultsAsFreshOnes) {
  // Each source parsed after a larger or a differently shaped one, by a
  // driver that reuses the arrays and arena of its earlier parses, equals its
  // parse by a fresh driver; so does a parse after the memory was handed back.
  const std::string sources[] = {
      u8(u8"「「「「《《［＃」」\uE001\n漢《かん》［＃改ページ］\n［＃ここから２字下げ］\nあ\n"),
      u8(u8"\uE002」《い》"),
      "",
      u8(u8"｜漢字《かんじ》と［＃「字」に傍点］"),
  };
  Parser reused_driver;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& src : sources) {
      const test::Parsed fresh_parse(src);
      const ParsedDocument& fresh = fresh_parse.doc;
      ASSERT_FALSE(reused_driver.parse(src, {}).has_value());
      const ParsedDocument& reused = reused_driver.document();
      EXPECT_EQ(reused.diagnostics, fresh.diagnostics) << src;
      EXPECT_EQ(reused.registry_keys, fresh.registry_keys) << src;
      ASSERT_EQ(reused.registry_values.size(), fresh.registry_values.size()) << src;
      for (std::uint32_t key : fresh.registry_keys) {
        EXPECT_EQ(reused.lookup(key)->tag, fresh.lookup(key)->tag) << src;
      }
      EXPECT_EQ(reused.normalized, fresh.normalized);
    }
    if (round == 1) reused_driver.release_memory();
  }
}

}  // namespace
}  // namespace kirune::parse
