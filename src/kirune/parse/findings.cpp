#include "kirune/parse/findings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "kirune/parse/positions.h"
#include "kirune/scan/utf8.h"
#include "kirune/syntax/nodes.h"

namespace kirune::parse {
namespace {

constexpr std::string_view kAnnotationOpen = "［＃";

std::string_view text_of(std::string_view text, core::Span span) {
  if (span.start > text.size() || span.end < span.start) return {};
  return text.substr(span.start, std::min<std::size_t>(span.end, text.size()) - span.start);
}

std::string code_point_name(std::uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

Finding make(FindingSeverity severity, std::string_view kind, std::string message, core::Span span) {
  Finding f;
  f.severity = severity;
  f.kind = kind;
  f.message = std::move(message);
  f.span = Span{span.start, span.end};
  return f;
}

void diagnostic_findings(const ParsedDocument& doc, std::string_view text, std::vector<Finding>& out) {
  for (const core::Diagnostic& d : doc.diagnostics) {
    switch (d.kind) {
      case core::DiagnosticKind::UnclosedBracket:
        out.push_back(make(FindingSeverity::error, "unclosed_bracket",
                           "unclosed " + std::string(text_of(text, d.span)), d.span));
        break;
      case core::DiagnosticKind::UnmatchedClose:
        out.push_back(make(FindingSeverity::error, "unmatched_close",
                           "unmatched " + std::string(text_of(text, d.span)), d.span));
        break;
      case core::DiagnosticKind::SourceContainsPua:
        out.push_back(make(FindingSeverity::warning, "source_contains_pua",
                           "private-use character " + code_point_name(d.code_point) + " read as U+FFFD", d.span));
        break;
      case core::DiagnosticKind::Internal:
        break;
    }
  }
}

void node_findings(const ParsedDocument& doc, std::string_view text, std::vector<Finding>& out) {
  // Open blocks by kind, innermost last.
  std::array<std::vector<core::Span>, 8> open;
  for (const SourceNode& n : doc.source_nodes) {
    const RegistryEntry& e = n.entry;
    if (e.tag == EntryTag::ContainerOpen || e.tag == EntryTag::ContainerClose) {
      auto& stack = open[static_cast<std::size_t>(e.container) % open.size()];
      if (e.tag == EntryTag::ContainerOpen) {
        stack.push_back(n.span);
      } else if (!stack.empty()) {
        stack.pop_back();
      } else {
        out.push_back(make(FindingSeverity::warning, "unopened_block_close",
                           "block closed without an opener: " + std::string(text_of(text, n.span)), n.span));
      }
      continue;
    }
    if (e.tag != EntryTag::InlineNode && e.tag != EntryTag::BlockLeaf) continue;
    if (e.node.kind == syntax::NodeKind::Annotation) {
      const auto& a = e.node.as<syntax::AnnotationNode>();
      if (a.subkind != syntax::AnnotationKind::Verbatim) continue;
      const std::string_view raw = text_of(text, n.span);
      if (a.missing_target > 0) {
        const std::string_view quoted = a.raw.substr(kAnnotationOpen.size(), a.missing_target);
        out.push_back(make(FindingSeverity::warning, "target_not_found",
                           "target " + std::string(quoted) + " does not stand in the text before " + std::string(raw),
                           n.span));
      } else {
        out.push_back(make(FindingSeverity::warning, "unrecognised_annotation",
                           "annotation not recognised: " + std::string(raw), n.span));
      }
    } else if (e.node.kind == syntax::NodeKind::Gaiji) {
      const auto& g = e.node.as<syntax::GaijiNode>();
      if (g.resolution.resolved()) continue;
      out.push_back(make(FindingSeverity::warning, "unresolved_gaiji",
                         "gaiji not resolved: " + std::string(g.description), n.span));
    }
  }
  for (const auto& stack : open) {
    for (const core::Span& s : stack) {
      out.push_back(make(FindingSeverity::warning, "unclosed_block",
                         "block opened and never closed: " + std::string(text_of(text, s)), s));
    }
  }
}

// A construct's text for a message: its first line, at most 40 characters.
std::string excerpt(std::string_view text) {
  constexpr std::size_t kMaxChars = 40;
  std::size_t end = 0, chars = 0;
  while (end < text.size() && text[end] != '\n' && chars < kMaxChars) {
    end += scan::utf8_length(static_cast<unsigned char>(text[end]));
    ++chars;
  }
  end = std::min(end, text.size());
  std::string out(text.substr(0, end));
  if (end < text.size()) out += "…";
  return out;
}

// The character at `offset` (an opener).
std::string_view char_at(std::string_view text, std::uint32_t offset) {
  if (offset >= text.size()) return {};
  return text.substr(offset, scan::utf8_length(static_cast<unsigned char>(text[offset])));
}

void lenient_findings(const ParsedDocument& doc, std::string_view text, std::vector<Finding>& out) {
  for (const LenientConstruct& c : doc.lenient_only) {
    const std::string what = excerpt(text_of(text, c.span));
    std::string message;
    switch (c.rule) {
      case LenientRule::in_quotation:
        message = "markup inside a quotation, read only in lenient mode: " + what;
        break;
      case LenientRule::after_unclosed_opener:
        message = "after the unclosed " + std::string(char_at(text, c.opener)) + ", read only in lenient mode: " + what;
        break;
      case LenientRule::ruby_over_gaiji:
        message = "ruby over gaiji, read only in lenient mode: " + what;
        break;
    }
    out.push_back(make(FindingSeverity::note, "lenient_only", std::move(message), c.span));
  }
}

}  // namespace

std::vector<Finding> collect_findings(const ParsedDocument& doc, std::string_view sanitized,
                                      const SourceEdits& edits) {
  std::vector<Finding> out;
  diagnostic_findings(doc, sanitized, out);
  node_findings(doc, sanitized, out);
  lenient_findings(doc, sanitized, out);
  std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) {
    return a.span.start < b.span.start;
  });
  PositionCursor cursor(sanitized, edits);
  for (Finding& f : out) {
    const LineColumn s = cursor.at(f.span.start);
    PositionCursor at_end = cursor;
    const LineColumn e = at_end.at(f.span.end);
    f.start = Position{s.line, s.column};
    f.end = Position{e.line, e.column};
  }
  return out;
}

}  // namespace kirune::parse
