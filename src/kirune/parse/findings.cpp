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

// Where a finding comes from, and the index of its record there.
enum class Source : std::uint8_t {
  diagnostic,          // doc.diagnostics
  annotation,          // doc.source_nodes: a verbatim annotation
  gaiji,               // doc.source_nodes: an unresolved gaiji
  unopened_close,      // doc.source_nodes: a block close without its opener
  unclosed_block,      // doc.source_nodes: a block opener never closed
  lenient,             // doc.lenient_only
};

struct Ref {
  std::uint32_t start;
  std::uint32_t index;
  Source source;
};

// The references in the order findings of one start come in: diagnostics,
// then the nodes' (blocks never closed last), then the lenient notes.
std::vector<Ref> references(const ParsedDocument& doc) {
  std::vector<Ref> refs;
  for (std::size_t i = 0; i < doc.diagnostics.size(); ++i) {
    if (doc.diagnostics[i].kind == core::DiagnosticKind::Internal) continue;
    refs.push_back({doc.diagnostics[i].span.start, static_cast<std::uint32_t>(i), Source::diagnostic});
  }
  // Open blocks by kind, innermost last.
  std::array<std::vector<std::uint32_t>, 8> open;
  for (std::size_t i = 0; i < doc.source_nodes.size(); ++i) {
    const SourceNode& n = doc.source_nodes[i];
    const RegistryEntry& e = n.entry;
    const auto index = static_cast<std::uint32_t>(i);
    if (e.tag == EntryTag::ContainerOpen || e.tag == EntryTag::ContainerClose) {
      auto& stack = open[static_cast<std::size_t>(e.container) % open.size()];
      if (e.tag == EntryTag::ContainerOpen) {
        stack.push_back(index);
      } else if (!stack.empty()) {
        stack.pop_back();
      } else {
        refs.push_back({n.span.start, index, Source::unopened_close});
      }
      continue;
    }
    if (e.tag != EntryTag::InlineNode && e.tag != EntryTag::BlockLeaf) continue;
    if (e.node.kind == syntax::NodeKind::Annotation) {
      if (e.node.as<syntax::AnnotationNode>().subkind == syntax::AnnotationKind::Verbatim) {
        refs.push_back({n.span.start, index, Source::annotation});
      }
    } else if (e.node.kind == syntax::NodeKind::Gaiji) {
      if (!e.node.as<syntax::GaijiNode>().resolution.resolved()) refs.push_back({n.span.start, index, Source::gaiji});
    }
  }
  for (const auto& stack : open) {
    for (const std::uint32_t i : stack) refs.push_back({doc.source_nodes[i].span.start, i, Source::unclosed_block});
  }
  for (std::size_t i = 0; i < doc.lenient_only.size(); ++i) {
    refs.push_back({doc.lenient_only[i].span.start, static_cast<std::uint32_t>(i), Source::lenient});
  }
  std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) { return a.start < b.start; });
  return refs;
}

Finding diagnostic_finding(const core::Diagnostic& d, std::string_view text) {
  switch (d.kind) {
    case core::DiagnosticKind::UnclosedBracket:
      return make(FindingSeverity::error, "unclosed_bracket", "unclosed " + std::string(text_of(text, d.span)), d.span);
    case core::DiagnosticKind::UnmatchedClose:
      return make(FindingSeverity::error, "unmatched_close", "unmatched " + std::string(text_of(text, d.span)), d.span);
    case core::DiagnosticKind::SourceContainsPua:
    case core::DiagnosticKind::Internal:
      break;
  }
  return make(FindingSeverity::warning, "source_contains_pua",
              "private-use character " + code_point_name(d.code_point) + " read as U+FFFD", d.span);
}

Finding node_finding(const SourceNode& n, Source source, std::string_view text) {
  switch (source) {
    case Source::unopened_close:
      return make(FindingSeverity::warning, "unopened_block_close",
                  "block closed without an opener: " + std::string(text_of(text, n.span)), n.span);
    case Source::unclosed_block:
      return make(FindingSeverity::warning, "unclosed_block",
                  "block opened and never closed: " + std::string(text_of(text, n.span)), n.span);
    case Source::gaiji:
      return make(FindingSeverity::warning, "unresolved_gaiji",
                  "gaiji not resolved: " + std::string(n.entry.node.as<syntax::GaijiNode>().description), n.span);
    default:
      break;
  }
  const auto& a = n.entry.node.as<syntax::AnnotationNode>();
  const std::string_view raw = text_of(text, n.span);
  if (a.missing_target > 0) {
    const std::string_view quoted = a.raw.substr(kAnnotationOpen.size(), a.missing_target);
    return make(FindingSeverity::warning, "target_not_found",
                "target " + std::string(quoted) + " does not stand in the text before " + std::string(raw), n.span);
  }
  return make(FindingSeverity::warning, "unrecognised_annotation", "annotation not recognised: " + std::string(raw),
              n.span);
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

Finding lenient_finding(const LenientConstruct& c, std::string_view text) {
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
  return make(FindingSeverity::note, "lenient_only", std::move(message), c.span);
}

}  // namespace

void for_each_finding(const ParsedDocument& doc, std::string_view sanitized, const SourceEdits& edits,
                      const std::function<void(const Finding&)>& each) {
  PositionCursor cursor(sanitized, edits);
  for (const Ref& ref : references(doc)) {
    Finding f = ref.source == Source::diagnostic ? diagnostic_finding(doc.diagnostics[ref.index], sanitized)
                : ref.source == Source::lenient  ? lenient_finding(doc.lenient_only[ref.index], sanitized)
                                                 : node_finding(doc.source_nodes[ref.index], ref.source, sanitized);
    const LineColumn s = cursor.at(f.span.start);
    PositionCursor at_end = cursor;
    const LineColumn e = at_end.at(f.span.end);
    f.start = Position{s.line, s.column};
    f.end = Position{e.line, e.column};
    each(f);
  }
}

std::vector<Finding> collect_findings(const ParsedDocument& doc, std::string_view sanitized,
                                      const SourceEdits& edits) {
  std::vector<Finding> out;
  for_each_finding(doc, sanitized, edits, [&](const Finding& f) { out.push_back(f); });
  return out;
}

}  // namespace kirune::parse
