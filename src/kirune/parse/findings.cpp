#include "kirune/parse/findings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "kirune/parse/classify/vocabulary.h"
#include "kirune/parse/positions.h"
#include "kirune/parse/structure.h"
#include "kirune/syntax/keywords.h"
#include "kirune/scan/utf8.h"
#include "kirune/syntax/nodes.h"
#include "kirune/scan/lines.h"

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

Finding make(FindingSeverity severity, FindingKind kind, std::string message, core::Span span) {
  Finding f;
  f.severity = severity;
  f.kind = kind;
  f.message = std::move(message);
  f.span = span;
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
  replaced_indents,    // doc.source_nodes: the first indent block that replaced an open one
  replaced_align_ends, // doc.source_nodes: the same for end-aligned blocks
  distant_close,       // DistantQuotes: a quotation closed lines after its opener
  folded_notes,        // DistantQuotes: the notes inside that quotation, counted
};

struct Ref {
  std::uint32_t start;
  std::uint32_t index;
  Source source;
};

// A quotation whose close stands more than one line below its opener: in
// this notation a line is a paragraph, so its partner is most likely
// missing and the pairing took a 」 meant for another. The markup notes
// inside it follow from that one opener and are counted, not listed.
struct DistantQuote {
  core::Span open, close;
  Position open_at, close_at;
  std::uint32_t notes = 0;       // lenient_only notes inside, when outermost
  std::uint32_t first_note = 0;  // the first of them
};
using DistantQuotes = std::vector<DistantQuote>;

// Lenient reading's quotations closed only lines later, by their openers.
// The closes' positions come from a cursor of their own, asked in their order.
DistantQuotes distant_quotes(const ParsedDocument& doc) {
  DistantQuotes out;
  if (!doc.leniency.markup_in_quotations) return out;
  std::vector<const PairLink*> quotes;
  for (const PairLink& l : doc.pair_links) {
    if (l.kind == core::PairKind::quote) quotes.push_back(&l);
  }
  if (quotes.empty()) return out;
  std::vector<std::uint32_t> by_close(quotes.size());
  for (std::uint32_t i = 0; i < by_close.size(); ++i) by_close[i] = i;
  std::sort(by_close.begin(), by_close.end(),
            [&](std::uint32_t a, std::uint32_t b) { return quotes[a]->close.start < quotes[b]->close.start; });
  std::vector<Position> close_at(quotes.size());
  PositionCursor closes(doc);
  for (const std::uint32_t i : by_close) close_at[i] = closes.at(quotes[i]->close.start);
  std::vector<std::uint32_t> by_open = std::move(by_close);
  std::sort(by_open.begin(), by_open.end(),
            [&](std::uint32_t a, std::uint32_t b) { return quotes[a]->open.start < quotes[b]->open.start; });
  PositionCursor opens(doc);
  for (const std::uint32_t i : by_open) {
    const Position at = opens.at(quotes[i]->open.start);
    if (close_at[i].line > at.line + 1) out.push_back({quotes[i]->open, quotes[i]->close, at, close_at[i]});
  }
  return out;
}

// The markup notes inside each outermost distant quotation are counted on
// it (`notes`, the first in `first_note`) and left out of `refs`' notes.
// Pairs nest, so the outermost quotations are disjoint and sorted.
void fold_notes(const ParsedDocument& doc, DistantQuotes& distant, std::vector<Ref>& refs) {
  std::vector<std::uint32_t> outermost;
  for (std::uint32_t i = 0; i < distant.size(); ++i) {
    if (outermost.empty() || distant[i].open.start >= distant[outermost.back()].close.end) outermost.push_back(i);
  }
  for (std::size_t i = 0; i < doc.lenient_only.size(); ++i) {
    const LenientConstruct& c = doc.lenient_only[i];
    const auto index = static_cast<std::uint32_t>(i);
    if (c.rule == LenientRule::in_quotation && !outermost.empty()) {
      const auto after = std::upper_bound(outermost.begin(), outermost.end(), c.span.start,
                                          [&](std::uint32_t at, std::uint32_t q) { return at < distant[q].open.start; });
      if (after != outermost.begin()) {
        DistantQuote& q = distant[*(after - 1)];
        if (c.span.start < q.close.start) {
          if (q.notes++ == 0 || c.span.start < doc.lenient_only[q.first_note].span.start) q.first_note = index;
          continue;
        }
      }
    }
    refs.push_back({c.span.start, index, Source::lenient});
  }
  for (std::uint32_t i = 0; i < distant.size(); ++i) {
    refs.push_back({distant[i].open.start, i, Source::distant_close});
    if (distant[i].notes > 0) refs.push_back({doc.lenient_only[distant[i].first_note].span.start, i, Source::folded_notes});
  }
}

// How many blocks of each family replaced an open block.
struct Replacements {
  std::uint32_t indents = 0;
  std::uint32_t align_ends = 0;
};

// A block of the wider vocabulary: hanging indents share the stack of
// indent blocks, so that ここで字下げ終わり closes them; every other family
// has a stack of its own after the container kinds'.
constexpr std::size_t kContainerStacks = 8;
std::size_t block_stack(const syntax::VocabularyMark& m) {
  if (m.family == syntax::Family::HangingIndent) return static_cast<std::size_t>(core::ContainerKind::Indent);
  return kContainerStacks + static_cast<std::size_t>(m.family);
}

}  // namespace

// Blocks are matched with a stack per container kind and per vocabulary
// family, innermost last.
void match_blocks(const ParsedDocument& doc, const BlockEvents& events) {
  std::array<std::vector<std::uint32_t>, kContainerStacks + syntax::kFamilyCount> open;
  auto& indents = open[static_cast<std::size_t>(core::ContainerKind::Indent)];
  auto& line_lengths = open[kContainerStacks + static_cast<std::size_t>(syntax::Family::LineLength)];
  // A close ends the innermost open block of its stack; an indent close with
  // no indent open ends ［＃ここからN字下げ、M字詰め］, which opened as a line
  // length, and the other way round.
  const auto close = [&](std::vector<std::uint32_t>& stack, std::uint32_t index) {
    std::vector<std::uint32_t>* from = &stack;
    if (stack.empty() && &stack == &indents && !line_lengths.empty()) from = &line_lengths;
    if (stack.empty() && &stack == &line_lengths && !indents.empty()) from = &indents;
    if (from->empty()) {
      if (events.unopened) events.unopened(index);
      return;
    }
    if (events.pair) events.pair(from->back(), index);
    from->pop_back();
  };
  // A replacing opener ends the block its family opened last: an indent, a
  // hanging indent or a line length, or an end-aligned block.
  auto& align_ends = open[static_cast<std::size_t>(core::ContainerKind::AlignEnd)];
  const auto replace = [&](bool indent_family, std::uint32_t index) {
    std::vector<std::uint32_t>* from = indent_family ? &indents : &align_ends;
    if (indent_family && (indents.empty() || (!line_lengths.empty() && line_lengths.back() > indents.back()))) {
      from = &line_lengths;
    }
    if (from->empty()) return;
    if (events.pair) events.pair(from->back(), index);
    if (events.replaced) events.replaced(from->back(), index);
    from->pop_back();
  };
  for (std::size_t i = 0; i < doc.source_nodes.size(); ++i) {
    const RegistryEntry& e = doc.source_nodes[i].entry;
    const auto index = static_cast<std::uint32_t>(i);
    if (e.tag == EntryTag::ContainerOpen || e.tag == EntryTag::ContainerClose) {
      auto& stack = open[static_cast<std::size_t>(e.container) % kContainerStacks];
      if (e.tag == EntryTag::ContainerOpen) {
        if (e.replaces) replace(e.container != core::ContainerKind::AlignEnd, index);
        stack.push_back(index);
      } else {
        close(stack, index);
      }
      continue;
    }
    if ((e.tag != EntryTag::InlineNode && e.tag != EntryTag::BlockLeaf) || e.node.kind != syntax::NodeKind::annotation) {
      continue;
    }
    const auto& a = e.node.as<syntax::AnnotationNode>();
    if (a.subkind != syntax::AnnotationKind::Verbatim || a.mark.family == syntax::Family::None) continue;
    auto& stack = open[block_stack(a.mark)];
    if (a.mark.shape == syntax::Shape::BlockOpen) {
      if (e.replaces) replace(true, index);
      stack.push_back(index);
    } else if (a.mark.shape == syntax::Shape::BlockClose) {
      close(stack, index);
    }
  }
  if (!events.unclosed) return;
  for (const auto& stack : open) {
    for (const std::uint32_t i : stack) events.unclosed(i);
  }
}

namespace {

// The references in the order findings of one start come in: diagnostics,
// then the nodes' (blocks never closed last), then the lenient notes. With
// the wider vocabulary, its forms are no findings, nor are annotations
// inside the symbol explanation.
std::vector<Ref> references(const ParsedDocument& doc, bool keep_notes, Replacements& replacements,
                            DistantQuotes& distant) {
  std::vector<Ref> refs;
  for (std::size_t i = 0; i < doc.diagnostics.size(); ++i) {
    if (doc.diagnostics[i].kind == core::DiagnosticKind::internal) continue;
    refs.push_back({doc.diagnostics[i].span.start, static_cast<std::uint32_t>(i), Source::diagnostic});
  }
  static const TextStructure kNoNotes;
  const TextStructure& notes = doc.leniency.wider_vocabulary && !keep_notes ? find_structure(doc) : kNoNotes;
  for (std::size_t i = 0; i < doc.source_nodes.size(); ++i) {
    const SourceNode& n = doc.source_nodes[i];
    const RegistryEntry& e = n.entry;
    const auto index = static_cast<std::uint32_t>(i);
    if (e.tag != EntryTag::InlineNode && e.tag != EntryTag::BlockLeaf) continue;
    if (e.node.kind == syntax::NodeKind::annotation) {
      const auto& a = e.node.as<syntax::AnnotationNode>();
      if (a.subkind != syntax::AnnotationKind::Verbatim || a.mark.family != syntax::Family::None) continue;
      if (index >= notes.notes_first_node && index < notes.notes_end_node) continue;
      refs.push_back({n.span.start, index, Source::annotation});
    } else if (e.node.kind == syntax::NodeKind::gaiji) {
      if (!e.node.as<syntax::GaijiNode>().resolution.resolved()) refs.push_back({n.span.start, index, Source::gaiji});
    }
  }
  std::vector<Ref> unclosed;
  const auto replaced = [&](std::uint32_t, std::uint32_t by) {
    const RegistryEntry& e = doc.source_nodes[by].entry;
    const bool align_end = e.tag == EntryTag::ContainerOpen && e.container == core::ContainerKind::AlignEnd;
    std::uint32_t& count = align_end ? replacements.align_ends : replacements.indents;
    if (count++ == 0) {
      unclosed.push_back({doc.source_nodes[by].span.start, by,
                          align_end ? Source::replaced_align_ends : Source::replaced_indents});
    }
  };
  match_blocks(doc, {nullptr,
                     [&](std::uint32_t i) { refs.push_back({doc.source_nodes[i].span.start, i, Source::unopened_close}); },
                     [&](std::uint32_t i) { unclosed.push_back({doc.source_nodes[i].span.start, i, Source::unclosed_block}); },
                     replaced});
  refs.insert(refs.end(), unclosed.begin(), unclosed.end());
  fold_notes(doc, distant, refs);
  std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) { return a.start < b.start; });
  return refs;
}

Finding diagnostic_finding(const core::Diagnostic& d, std::string_view text) {
  switch (d.kind) {
    case core::DiagnosticKind::unclosed_bracket:
      return make(FindingSeverity::error, FindingKind::unclosed_bracket,
                  "unclosed " + std::string(text_of(text, d.span)), d.span);
    case core::DiagnosticKind::unmatched_close:
      return make(FindingSeverity::error, FindingKind::unmatched_close,
                  "unmatched " + std::string(text_of(text, d.span)), d.span);
    case core::DiagnosticKind::source_contains_pua:
    case core::DiagnosticKind::internal:
      break;
  }
  return make(FindingSeverity::warning, FindingKind::source_contains_pua,
              "private-use character " + code_point_name(d.code_point) + " read as U+FFFD", d.span);
}

// The annotation's body: what stands between ［＃ and ］.
std::string_view body_of(std::string_view raw) {
  if (!raw.starts_with(kAnnotationOpen) || !raw.ends_with(syntax::kAnnotationClose)) return {};
  return scan::trim_white_space(
      raw.substr(kAnnotationOpen.size(), raw.size() - kAnnotationOpen.size() - syntax::kAnnotationClose.size()));
}

// `suggest`: name the nearest known form of an unrecognised annotation.
Finding node_finding(const SourceNode& n, Source source, std::string_view text, bool suggest) {
  switch (source) {
    case Source::unopened_close:
      return make(FindingSeverity::warning, FindingKind::unopened_block_close,
                  "block closed without an opener: " + std::string(text_of(text, n.span)), n.span);
    case Source::unclosed_block:
      return make(FindingSeverity::warning, FindingKind::unclosed_block,
                  "block opened and never closed: " + std::string(text_of(text, n.span)), n.span);
    case Source::gaiji:
      return make(FindingSeverity::warning, FindingKind::unresolved_gaiji,
                  "gaiji not resolved: " + std::string(n.entry.node.as<syntax::GaijiNode>().description), n.span);
    default:
      break;
  }
  const auto& a = n.entry.node.as<syntax::AnnotationNode>();
  const std::string_view raw = text_of(text, n.span);
  if (a.missing_target > 0) {
    // The quotation the body starts with, white space before it passed.
    const std::string_view quoted = body_of(a.raw).substr(0, a.missing_target);
    return make(FindingSeverity::warning, FindingKind::target_not_found,
                "target " + std::string(quoted) + " does not stand in the text before " + std::string(raw), n.span);
  }
  std::string message = "annotation not recognised: " + std::string(raw);
  if (suggest) {
    if (const std::string_view form = classify::nearest_form(body_of(a.raw)); !form.empty()) {
      message += " (did you mean ［＃" + std::string(form) + "］?)";
      Finding f = make(FindingSeverity::warning, FindingKind::unrecognised_annotation, std::move(message), n.span);
      f.replacement = "［＃" + std::string(form) + "］";
      return f;
    }
  }
  return make(FindingSeverity::warning, FindingKind::unrecognised_annotation, std::move(message), n.span);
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
    case LenientRule::in_brackets:
      message = "markup inside brackets 〔…〕, read only in lenient mode: " + what;
      break;
    case LenientRule::gaiji_code:
      message = "gaiji resolved by " + std::string(c.code) + ", read only in lenient mode: " + what;
      break;
    case LenientRule::ruby_across_note:
      message = "ruby over the base before an annotation, read only in lenient mode: " + what;
      break;
  }
  return make(FindingSeverity::note, FindingKind::lenient_only, std::move(message), c.span);
}

std::string place(const Position& at) { return std::to_string(at.line) + ":" + std::to_string(at.column); }

Finding distant_finding(const DistantQuote& q, std::string_view text) {
  const std::uint32_t lines = q.close_at.line - q.open_at.line;
  return make(FindingSeverity::warning, FindingKind::distant_close,
              std::string(char_at(text, q.open.start)) + " at " + place(q.open_at) + " is closed only at " +
                  place(q.close_at) + ", " + std::to_string(lines) + " lines later",
              q.open);
}

Finding folded_finding(const DistantQuote& q, const ParsedDocument& doc) {
  std::string message = std::to_string(q.notes) + (q.notes == 1 ? " note follows" : " notes follow") + " from the " +
                        std::string(char_at(doc.sanitized, q.open.start)) + " at " + place(q.open_at);
  return make(FindingSeverity::note, FindingKind::lenient_only, std::move(message),
              doc.lenient_only[q.first_note].span);
}

// One note for all the blocks of a family that replaced an open block, at
// the first of them.
Finding replaced_finding(const SourceNode& first, std::uint32_t count, std::string_view family) {
  std::string message = std::to_string(count) + " " + std::string(family) + (count == 1 ? " block replaces" : " blocks replace") +
                        " an open block";
  return make(FindingSeverity::note, FindingKind::replaced_blocks, std::move(message), first.span);
}

}  // namespace

void for_each_finding(const ParsedDocument& doc, const std::function<void(const Finding&)>& each,
                      bool keep_notes) {
  const std::string_view sanitized = doc.sanitized;
  PositionCursor cursor(doc);
  const bool suggest = doc.leniency.wider_vocabulary;
  Replacements replacements;
  DistantQuotes distant = distant_quotes(doc);
  for (const Ref& ref : references(doc, keep_notes, replacements, distant)) {
    Finding f = ref.source == Source::diagnostic ? diagnostic_finding(doc.diagnostics[ref.index], sanitized)
                : ref.source == Source::distant_close ? distant_finding(distant[ref.index], sanitized)
                : ref.source == Source::folded_notes  ? folded_finding(distant[ref.index], doc)
                : ref.source == Source::lenient  ? lenient_finding(doc.lenient_only[ref.index], sanitized)
                : ref.source == Source::replaced_indents
                    ? replaced_finding(doc.source_nodes[ref.index], replacements.indents, "indent")
                : ref.source == Source::replaced_align_ends
                    ? replaced_finding(doc.source_nodes[ref.index], replacements.align_ends, "end-aligned")
                    : node_finding(doc.source_nodes[ref.index], ref.source, sanitized, suggest);
    f.start = cursor.at(f.span.start);
    PositionCursor at_end = cursor;
    f.end = at_end.at(f.span.end);
    each(f);
  }
}

std::vector<Finding> collect_findings(const ParsedDocument& doc) {
  std::vector<Finding> out;
  for_each_finding(doc, [&](const Finding& f) { out.push_back(f); });
  return out;
}

}  // namespace kirune::parse
