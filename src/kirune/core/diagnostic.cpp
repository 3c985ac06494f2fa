#include "kirune/core/diagnostic.h"

#include <array>

namespace kirune::core {
namespace {

constexpr std::array<std::string_view, 3> kSourceCodes = {
    "kirune::lex::source_contains_pua",
    "kirune::lex::unclosed_bracket",
    "kirune::lex::unmatched_close",
};
constexpr std::array<std::string_view, 6> kInternalCodes = {
    "kirune::lex::residual_annotation_marker",
    "kirune::lex::unregistered_sentinel",
    "kirune::lex::registry_out_of_order",
    "kirune::lex::registry_position_mismatch",
    "kirune::lex::unpaired_target_mark",
    "kirune::lex::misplaced_replacement",
};

static_assert(static_cast<std::size_t>(DiagnosticKind::unmatched_close) + 1 == kSourceCodes.size());

}  // namespace

std::string_view diagnostic_code(DiagnosticKind kind, std::uint8_t detail) {
  if (kind == DiagnosticKind::internal) return kInternalCodes[detail % kInternalCodes.size()];
  return kSourceCodes[static_cast<std::size_t>(kind)];
}

Severity diagnostic_severity(DiagnosticKind kind) {
  return kind == DiagnosticKind::source_contains_pua ? Severity::warning : Severity::error;
}

std::string_view diagnostic_source(DiagnosticKind kind) {
  return kind == DiagnosticKind::internal ? "internal" : "source";
}

std::string_view Diagnostic::code() const { return diagnostic_code(kind, detail); }

std::string_view Diagnostic::short_code() const {
  std::string_view c = code();
  return c.substr(c.rfind("::") + 2);
}

Severity Diagnostic::severity() const { return diagnostic_severity(kind); }
std::string_view Diagnostic::source() const { return diagnostic_source(kind); }

}  // namespace kirune::core
