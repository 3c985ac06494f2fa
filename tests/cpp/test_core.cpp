/*
 * Pins down the byte-level contracts of source spans, the diagnostics that carry them, and the
 * strings used for kinds. Spans are half-open byte ranges, so the multi-byte text in the first two
 * tests shows which ranges resolve and which abort the process. The diagnostic test then runs one
 * span through the factory functions and reads it back with its code, severity and source. The
 * kind names are checked by enumerator and by number, so renaming or reordering an enumerator
 * fails here.
 */
#include <gtest/gtest.h>

#include "kirune/core/diagnostic.h"
#include "kirune/core/kinds.h"
#include "kirune/core/span.h"
#include "support.h"

namespace kirune::core {
namespace {

TEST(Span, ResolvesAlignedRangesIncludingTheEmptyEnd) {
  const std::string text = test::u8(u8"a漢字");  // a=1 byte, 漢 and 字 three each
  EXPECT_EQ(resolve(Span(0, 1), text), "a");
  EXPECT_EQ(resolve(Span(1, 7), text), test::u8(u8"漢字"));
  // An empty span may start exactly at the text size, 7, while Span(7, 8) in the death test is
  // fatal: the end bound itself is a valid boundary.
  EXPECT_EQ(resolve(Span(7, 7), text), "");
  EXPECT_TRUE(Span(7, 7).is_empty());
  EXPECT_EQ(Span(1, 4).len(), 3u);
}

// EXPECT_DEATH runs the statement in a child process and matches kMessage as a regular expression
// against its stderr, so the parent survives four fatal calls.
TEST(SpanDeathTest, MisalignedOrOutOfRangeSpansAreFatal) {
  const std::string text = test::u8(u8"a漢字");
  constexpr const char* kMessage = "span must align to UTF-8 char boundaries in source";
  EXPECT_DEATH(resolve(Span(1, 3), text), kMessage);  // end inside 漢
  EXPECT_DEATH(resolve(Span(2, 4), text), kMessage);  // start inside 漢
  EXPECT_DEATH(resolve(Span(4, 1), text), kMessage);  // backwards
  EXPECT_DEATH(resolve(Span(7, 8), text), kMessage);  // past the end
}

TEST(Diagnostic, CodesSeveritiesAndSources) {
  struct Row {
    Diagnostic d;
    std::string_view code;
    Severity severity;
    std::string_view source;
  };
  // Bytes 3 up to 6, so both the offset and the length (6 - 3) read back as 3.
  const Span s{3, 6};
  const Row rows[] = {
      {Diagnostic::source_contains_pua(0xE001, s), "kirune::lex::source_contains_pua", Severity::warning, "source"},
      {Diagnostic::unclosed_bracket(PairKind::quote, s), "kirune::lex::unclosed_bracket", Severity::error, "source"},
      {Diagnostic::unmatched_close(PairKind::ruby, s), "kirune::lex::unmatched_close", Severity::error, "source"},
      {Diagnostic::internal(InternalKind::ResidualAnnotationMarker, s), "kirune::lex::residual_annotation_marker", Severity::error, "internal"},
      {Diagnostic::internal(InternalKind::UnregisteredSentinel, s), "kirune::lex::unregistered_sentinel", Severity::error, "internal"},
      {Diagnostic::internal(InternalKind::RegistryOutOfOrder, s), "kirune::lex::registry_out_of_order", Severity::error, "internal"},
      {Diagnostic::internal(InternalKind::RegistryPositionMismatch, s), "kirune::lex::registry_position_mismatch", Severity::error, "internal"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.d.code(), r.code);
    // The prefix is 13 bytes long, so the short code of the quote row is "unclosed_bracket".
    EXPECT_EQ(r.d.short_code(), r.code.substr(std::string_view("kirune::lex::").size()));
    EXPECT_EQ(r.d.severity(), r.severity) << r.code;
    EXPECT_EQ(r.d.source(), r.source) << r.code;
    EXPECT_EQ(r.d.range_offset(), 3u);
    EXPECT_EQ(r.d.range_length(), 3u);
    EXPECT_EQ(r.d.span, s);
  }
  EXPECT_EQ(Diagnostic::unclosed_bracket(PairKind::quote, s).pair(), PairKind::quote);
  EXPECT_EQ(Diagnostic::unmatched_close(PairKind::double_ruby, s).pair(), PairKind::double_ruby);
  EXPECT_EQ(Diagnostic::source_contains_pua(0xE003, s).code_point, 0xE003u);
}

TEST(Kinds, WireNamesByNumber) {
  EXPECT_EQ(wire_name(NodeKind::ruby), "ruby");
  EXPECT_EQ(wire_name(NodeKind::tate_chu_yoko), "tateChuYoko");
  EXPECT_EQ(wire_name(NodeKind::double_ruby), "doubleRuby");
  EXPECT_EQ(wire_name(NodeKind::container), "container");
  EXPECT_EQ(wire_name(NodeKind::container_open), "containerOpen");
  EXPECT_EQ(wire_name(NodeKind::container_close), "containerClose");
  // containerOpen and containerClose must lie outside the numbers below kNodeKindCount, so a loop
  // bounded by that count does not meet them.
  for (std::size_t k = 0; k < kNodeKindCount; ++k) {
    EXPECT_NE(wire_name(static_cast<NodeKind>(k)), "containerOpen");
    EXPECT_NE(wire_name(static_cast<NodeKind>(k)), "containerClose");
  }
  // The array index is the numeric value of the PairKind, which makes the enumerator order part of
  // what is tested.
  const std::string_view pairs[] = {"bracket", "ruby", "doubleRuby", "tortoise", "quote"};
  for (std::uint8_t k = 0; k < 5; ++k) EXPECT_EQ(wire_name(static_cast<PairKind>(k)), pairs[k]);
}

}  // namespace
}  // namespace kirune::core
