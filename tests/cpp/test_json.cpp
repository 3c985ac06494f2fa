/*
 * Checks the exact JSON text produced for diagnostics and bracket pairs, from parsed source and
 * from hand-built diagnostics, and the escaping done by the string writer beneath. Expected values
 * are whole strings, so a change in key order or spacing fails here too.
 */
#include <gtest/gtest.h>

#include "kirune/parse/parser.h"
#include "kirune/json/views.h"
#include "support.h"

namespace kirune::json {
namespace {

using test::u8;

std::string diagnostics_of(const std::string& src) {
  // The temporary Parsed lives until the end of this full expression, so its document is still
  // valid while it is serialised.
  return serialize_diagnostics(test::Parsed(src).doc.diagnostics);
}
std::string pairs_of(const std::string& src) {
  return serialize_pairs(test::Parsed(src).doc.pair_links);
}

TEST(Json, EndToEnd) {
  struct Row {
    std::string src, diagnostics, pairs;
  };
  const std::string empty = R"({"schema_version":1,"data":[])" "}";
  // Spans are half-open UTF-8 byte offsets: in the third row ［ is 0-3, the five characters after
  // it take 15 bytes, ］ is 18-21 and the stray 」 is 21-24. A doubled 《《 counts as one six-byte
  // delimiter.
  const Row rows[] = {
      {"", empty, empty},
      {u8(u8"ただの文章です。\n"), empty, empty},
      {u8(u8"［＃改ページ］」"),
       R"({"schema_version":1,"data":[{"kind":"unmatched_close","severity":"error","source":"source","span":{"start":21,"end":24}}]})",
       R"({"schema_version":1,"data":[{"kind":"bracket","open":{"start":0,"end":3},"close":{"start":18,"end":21}}]})"},
      {u8(u8"a\uE001"),
       R"({"schema_version":1,"data":[{"kind":"source_contains_pua","severity":"warning","source":"source","span":{"start":1,"end":4},"codepoint":")" +
           u8(u8"\uE001") + R"("}]})",
       empty},
      {u8(u8"「《《a》》"),
       R"({"schema_version":1,"data":[{"kind":"unclosed_bracket","severity":"error","source":"source","span":{"start":0,"end":3}}]})",
       R"({"schema_version":1,"data":[{"kind":"doubleRuby","open":{"start":3,"end":9},"close":{"start":10,"end":16}}]})"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(diagnostics_of(r.src), r.diagnostics) << r.src;
    EXPECT_EQ(pairs_of(r.src), r.pairs) << r.src;
  }
  EXPECT_EQ(empty_envelope(), empty);
}

TEST(Json, CodepointOnlyForReservedCodePoints) {
  // The second span ends at the largest 32-bit unsigned value, so a signed conversion would show
  // up as a negative number.
  const std::vector<core::Diagnostic> ds = {
      core::Diagnostic::internal(core::InternalKind::RegistryOutOfOrder, {0, 3}),
      core::Diagnostic::unclosed_bracket(core::PairKind::bracket, {4294967292u, 4294967295u}),
      core::Diagnostic::source_contains_pua(0xE004, {65536, 65539})};
  EXPECT_EQ(serialize_diagnostics(ds),
            R"({"schema_version":1,"data":[)"
            R"({"kind":"registry_out_of_order","severity":"error","source":"internal","span":{"start":0,"end":3}},)"
            R"({"kind":"unclosed_bracket","severity":"error","source":"source","span":{"start":4294967292,"end":4294967295}},)"
            R"({"kind":"source_contains_pua","severity":"warning","source":"source","span":{"start":65536,"end":65539},"codepoint":")" +
                u8(u8"\uE004") + R"("}]})");
}

TEST(Json, StringEscapes) {
  JsonWriter w;
  // The explicit length 14 stops before the literal's terminator; the NUL under test is appended
  // separately.
  w.string(std::string("a\"b\\c\b\t\n\f\r\x01\x1f\x7f/", 14) + u8(u8"漢") + std::string(1, '\0'));
  EXPECT_EQ(w.take(), u8(u8R"("a\"b\\c\b\t\n\f\r\u0001\u001f)") + "\x7f/" + u8(u8"漢") + R"(\u0000")");
}

}  // namespace
}  // namespace kirune::json
