#include "kirune/parse/findings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "kirune/parse/classify/vocabulary.h"
#include "kirune/parse/positions.h"
#include "kirune/syntax/keywords.h"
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

// The symbol-explanation block of a real-style text: from the first ruler
// line among its first twenty lines to the second ruler line. Empty when
// there is no such pair.
core::Span explanation_block(std::string_view text) {
  constexpr std::size_t kWithinLines = 20;
  std::uint32_t start = 0;
  bool open = false;
  std::size_t line = 0;
  for (std::size_t at = 0; at < text.size(); ++line) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    if (is_ruler_line(text.substr(at, end - at))) {
      if (open) return {start, static_cast<std::uint32_t>(end)};
      start = static_cast<std::uint32_t>(at);
      open = true;
    } else if (!open && line + 1 >= kWithinLines) {
      break;
    }
    at = end + 1;
  }
  return {};
}

// A block of the wider vocabulary: hanging indents (and line lengths with an
// indent) share the stack of indent blocks, so that ここで字下げ終わり closes
// them; every other family has a stack of its own.
std::size_t block_stack(const syntax::VocabularyMark& m, std::size_t container_stacks) {
  if (m.family == syntax::Family::HangingIndent) return static_cast<std::size_t>(core::ContainerKind::Indent);
  return container_stacks + static_cast<std::size_t>(m.family);
}

void node_findings(const ParsedDocument& doc, std::string_view text, std::vector<Finding>& out) {
  // Open blocks by container kind, then by vocabulary family, innermost last.
  constexpr std::size_t kContainerStacks = 8;
  std::array<std::vector<core::Span>, kContainerStacks + syntax::kFamilyCount> open;
  auto& indents = open[static_cast<std::size_t>(core::ContainerKind::Indent)];
  auto& line_lengths = open[kContainerStacks + static_cast<std::size_t>(syntax::Family::LineLength)];
  const bool vocabulary = doc.leniency.wider_vocabulary;
  const core::Span notes = vocabulary ? explanation_block(text) : core::Span{};
  auto unopened = [&](const SourceNode& n) {
    out.push_back(make(FindingSeverity::warning, "unopened_block_close",
                       "block closed without an opener: " + std::string(text_of(text, n.span)), n.span));
  };
  for (const SourceNode& n : doc.source_nodes) {
    const RegistryEntry& e = n.entry;
    if (e.tag == EntryTag::ContainerOpen || e.tag == EntryTag::ContainerClose) {
      auto& stack = open[static_cast<std::size_t>(e.container) % kContainerStacks];
      if (e.tag == EntryTag::ContainerOpen) {
        stack.push_back(n.span);
      } else if (!stack.empty()) {
        stack.pop_back();
      } else if (&stack == &indents && !line_lengths.empty()) {
        line_lengths.pop_back();  // ［＃ここからN字下げ、M字詰め］ closed as an indent
      } else {
        unopened(n);
      }
      continue;
    }
    if (e.tag != EntryTag::InlineNode && e.tag != EntryTag::BlockLeaf) continue;
    if (e.node.kind == syntax::NodeKind::Annotation) {
      const auto& a = e.node.as<syntax::AnnotationNode>();
      if (a.subkind != syntax::AnnotationKind::Verbatim) continue;
      if (a.mark.family != syntax::Family::None) {
        if (a.mark.shape == syntax::Shape::BlockOpen) {
          open[block_stack(a.mark, kContainerStacks)].push_back(n.span);
        } else if (a.mark.shape == syntax::Shape::BlockClose) {
          auto& stack = open[block_stack(a.mark, kContainerStacks)];
          if (!stack.empty()) {
            stack.pop_back();
          } else if (&stack == &line_lengths && !indents.empty()) {
            indents.pop_back();
          } else {
            unopened(n);
          }
        }
        continue;
      }
      if (n.span.start >= notes.start && n.span.end <= notes.end && notes.end > 0) continue;
      const std::string_view raw = text_of(text, n.span);
      if (a.missing_target > 0) {
        const std::string_view quoted = a.raw.substr(kAnnotationOpen.size(), a.missing_target);
        out.push_back(make(FindingSeverity::warning, "target_not_found",
                           "target " + std::string(quoted) + " does not stand in the text before " + std::string(raw),
                           n.span));
      } else {
        std::string message = "annotation not recognised: " + std::string(raw);
        if (vocabulary && a.raw.starts_with(kAnnotationOpen) && a.raw.ends_with(syntax::kAnnotationClose)) {
          const std::string_view body =
              trim_white_space(a.raw.substr(kAnnotationOpen.size(), a.raw.size() - kAnnotationOpen.size() -
                                                                        syntax::kAnnotationClose.size()));
          if (const std::string_view form = classify::nearest_form(body); !form.empty()) {
            message += " (did you mean ［＃" + std::string(form) + "］?)";
          }
        }
        out.push_back(make(FindingSeverity::warning, "unrecognised_annotation", std::move(message), n.span));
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
      case LenientRule::in_brackets:
        message = "markup inside brackets 〔…〕, read only in lenient mode: " + what;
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
