#pragma once
// Diagnostic: one problem found in the input (or, for the internal codes, in
// the system's own consistency checks). Owns no heap data.
#include <cstdint>
#include <string_view>

#include "kirune/core/kinds.h"
#include "kirune/core/span.h"

namespace kirune::core {

// The kinds and severities are the public ones (kirune/types.h).
using kirune::DiagnosticKind;
using kirune::Severity;

enum class InternalKind : std::uint8_t {
  ResidualAnnotationMarker = 0,
  UnregisteredSentinel = 1,
  RegistryOutOfOrder = 2,
  RegistryPositionMismatch = 3,
  UnpairedTargetMark = 4,  // a wrapped quoted target's two ends do not meet
  MisplacedReplacement = 5,  // a block opener replaces (or not) against the blocks open before it
};

// The parse's own record, not the public kirune::Diagnostic: a text of
// unclosed brackets makes one per three bytes, so it is kept at 16 bytes,
// with the pair or the internal kind in one byte and the code derived; the
// public interface writes the public record out of it.
struct Diagnostic {
  DiagnosticKind kind = DiagnosticKind::source_contains_pua;
  // PairKind for bracket problems, InternalKind for Internal; else 0.
  std::uint8_t detail = 0;
  // Only for SourceContainsPua: the offending code point.
  std::uint32_t code_point = 0;
  Span span;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;

  // The span's range as a 64-bit offset and length. Derived rather than
  // stored: a text of unclosed brackets makes one diagnostic per three bytes,
  // so the record is kept at 16 bytes.
  std::uint64_t range_offset() const { return span.start; }
  std::uint64_t range_length() const { return span.len(); }

  // Inline: the pairing pass makes one per unclosed bracket.
  static Diagnostic make(DiagnosticKind kind, std::uint8_t detail, std::uint32_t cp, Span span) {
    return Diagnostic{kind, detail, cp, span};
  }
  static Diagnostic source_contains_pua(std::uint32_t code_point, Span span) {
    return make(DiagnosticKind::source_contains_pua, 0, code_point, span);
  }
  static Diagnostic unclosed_bracket(PairKind kind, Span span) {
    return make(DiagnosticKind::unclosed_bracket, static_cast<std::uint8_t>(kind), 0, span);
  }
  static Diagnostic unmatched_close(PairKind kind, Span span) {
    return make(DiagnosticKind::unmatched_close, static_cast<std::uint8_t>(kind), 0, span);
  }
  static Diagnostic internal(InternalKind kind, Span span) {
    return make(DiagnosticKind::internal, static_cast<std::uint8_t>(kind), 0, span);
  }

  // The bracket pair of an unclosed_bracket or unmatched_close.
  PairKind pair() const { return static_cast<PairKind>(detail); }

  std::string_view code() const;       // "kirune::lex::…"
  std::string_view short_code() const; // the part after the last "::"
  Severity severity() const;
  std::string_view source() const;     // "source" | "internal"
};

static_assert(sizeof(Diagnostic) == 16);

std::string_view diagnostic_code(DiagnosticKind kind, std::uint8_t detail);
Severity diagnostic_severity(DiagnosticKind kind);
std::string_view diagnostic_source(DiagnosticKind kind);

}  // namespace kirune::core
