#include "kirune/parse/self_check.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "kirune/core/sentinel.h"
#include "kirune/support/eytzinger.h"
#include "kirune/syntax/nodes.h"

namespace kirune::parse {
namespace {

using core::Diagnostic;
using core::InternalKind;

constexpr std::string_view kHash = "\xEF\xBC\x83";  // ＃

core::Span at(std::size_t p, std::size_t len = 3) {
  return {static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(p + len)};
}

void check_registry(const ParsedDocument& doc, std::vector<Diagnostic>& out) {
  const std::string_view text = doc.normalized;
  const std::size_t n = doc.registry_keys.size();
  // Text order of the Eytzinger layout: an in-order walk.
  std::vector<std::size_t> order;
  order.reserve(n);
  auto visit = [&order](std::size_t slot) { order.push_back(slot); };
  support::eytzinger_in_order(n, 0, visit);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::uint32_t key = doc.registry_keys[order[k]];
    if (k > 0 && key <= doc.registry_keys[order[k - 1]]) {
      out.push_back(Diagnostic::internal(InternalKind::RegistryOutOfOrder, at(key, 0)));
    }
    const RegistryEntry& e = doc.registry_values[order[k]];
    const bool matches = core::is_sentinel_at(text, key) && core::sentinel_last_byte(text, key) == sentinel_byte_for(e.tag);
    bool padded = true;
    if (matches && e.tag != EntryTag::InlineNode) {
      padded = key >= 2 && text.substr(key - 2, 2) == "\n\n" && text.substr(key + 3, 2) == "\n\n";
    }
    if (!matches || !padded) out.push_back(Diagnostic::internal(InternalKind::RegistryPositionMismatch, at(key)));
  }
  for (std::size_t i = text.find('\xEE'); i != std::string_view::npos; i = text.find('\xEE', i + 1)) {
    if (core::is_sentinel_at(text, i) && doc.lookup(static_cast<std::uint32_t>(i)) == nullptr) {
      out.push_back(Diagnostic::internal(InternalKind::UnregisteredSentinel, at(i)));
    }
  }
}

void check_annotations(const ParsedDocument& doc, std::string_view sanitized, std::vector<Diagnostic>& out) {
  // After an unclosed bracket the walk is in a frame or literal mode to the
  // end of the text: nothing there is certain.
  std::uint32_t limit = static_cast<std::uint32_t>(sanitized.size());
  for (const Diagnostic& d : doc.diagnostics) {
    if (d.kind == core::DiagnosticKind::unclosed_bracket) limit = std::min(limit, d.span.start);
  }
  std::vector<parse::PairLink> links(doc.pair_links.begin(), doc.pair_links.end());
  std::sort(links.begin(), links.end(),
            [](const parse::PairLink& a, const parse::PairLink& b) { return a.open.start < b.open.start; });
  // Links nest properly: a link is top level when it starts after the end of
  // the last top-level link.
  std::uint32_t covered_to = 0;
  std::vector<core::Span> constructs;
  constructs.reserve(doc.source_nodes.size());
  for (const SourceNode& s : doc.source_nodes) constructs.push_back(s.span);
  std::sort(constructs.begin(), constructs.end(), [](core::Span a, core::Span b) { return a.end < b.end; });
  for (const parse::PairLink& l : links) {
    if (l.open.start < covered_to) continue;
    covered_to = l.close.end;
    if (l.kind != core::PairKind::bracket || l.close.end > limit) continue;
    if (sanitized.substr(l.open.end, kHash.size()) != kHash) continue;
    const auto it = std::lower_bound(constructs.begin(), constructs.end(), l.close.end,
                                     [](core::Span s, std::uint32_t e) { return s.end < e; });
    // The construct ends at the ］, or (a gaiji under a reading) encloses it.
    if (it == constructs.end() || it->start > l.open.start) {
      out.push_back(Diagnostic::internal(InternalKind::ResidualAnnotationMarker, {l.open.start, l.close.end}));
    }
  }
}

// The two ends of every quoted target the walk wrapped (lenient wider
// vocabulary): an Open before the target's words and the Close of the same
// family after them, nested as brackets are (several marks on one target
// nest in the order written). An Open over the words as written spans them
// and ends where its Close starts; an Open placed over the words as read
// (lenient reading: rubies, gaiji, or words earlier in the line) is empty
// and stands at or before its Close.
void check_wrapped_targets(const ParsedDocument& doc, std::string_view sanitized, std::vector<Diagnostic>& out) {
  struct End {
    core::Span span;
    syntax::Family family;
  };
  std::vector<End> open;
  for (const SourceNode& n : doc.source_nodes) {
    if (n.entry.tag != EntryTag::InlineNode || n.entry.node.kind != core::NodeKind::annotation) continue;
    const auto& a = n.entry.node.as<syntax::AnnotationNode>();
    if (a.mark.family == syntax::Family::None) continue;
    if (a.is_wrapped_open()) {
      const bool as_read = n.span.len() == 0;
      if (n.span.start > n.span.end || n.span.end > sanitized.size() ||
          (!as_read && sanitized.substr(n.span.start, n.span.len()) != a.mark.target)) {
        out.push_back(Diagnostic::internal(InternalKind::UnpairedTargetMark, at(n.span.start, 0)));
      }
      open.push_back({n.span, a.mark.family});
    } else if (a.mark.wraps) {
      // The nearest open end of its family (marks on words that overlap
      // may cross, as the HTML writer closes them inside out).
      auto it = std::find_if(open.rbegin(), open.rend(), [&](const End& e) { return e.family == a.mark.family; });
      const bool paired = it != open.rend() && (it->span.len() == 0 ? it->span.end <= n.span.start
                                                                      : it->span.end == n.span.start);
      if (!paired) {
        out.push_back(Diagnostic::internal(InternalKind::UnpairedTargetMark, at(n.span.start, 0)));
        continue;
      }
      open.erase(std::next(it).base());
    }
  }
  for (const End& e : open) out.push_back(Diagnostic::internal(InternalKind::UnpairedTargetMark, at(e.span.end, 0)));
}

// Every gaiji stands from a ※ to a ］; one without the ※ (lenient gaiji
// codes) starts at its ［ and was resolved by a code. The code that resolved
// one lies in its reference, and no gaiji resolves to a sentinel.
void check_gaiji(const ParsedDocument& doc, std::string_view sanitized, std::vector<Diagnostic>& out) {
  constexpr std::string_view kMark = "※", kOpen = "［", kClose = "］";
  for (const SourceNode& n : doc.source_nodes) {
    if (n.entry.node.kind != core::NodeKind::gaiji || n.span.end > sanitized.size() || n.span.start > n.span.end) {
      continue;
    }
    const auto& g = n.entry.node.as<syntax::GaijiNode>();
    const std::string_view source = sanitized.substr(n.span.start, n.span.len());
    const bool marked = source.starts_with(kMark);
    const bool unmarked = doc.leniency.gaiji_codes && source.starts_with(kOpen) && !g.resolved_by.empty();
    const std::string_view ref = g.men_ku_ten;
    const bool by_in_reference =
        g.resolved_by.empty() || (g.has_men_ku_ten && g.resolved_by.data() >= ref.data() &&
                                  g.resolved_by.data() + g.resolved_by.size() <= ref.data() + ref.size());
    bool sentinel = false;
    for (const char32_t cp : g.resolution.code_points()) sentinel = sentinel || core::is_sentinel(cp);
    if (!source.ends_with(kClose) || !(marked || unmarked) || !by_in_reference || sentinel) {
      out.push_back(Diagnostic::internal(InternalKind::ResidualAnnotationMarker, n.span));
    }
  }
}

// Blocks that replace (lenient replacing_blocks): the blocks open before
// each opener, kept as the walk keeps them (an opener pushes its family, any
// close ends the innermost), say whether it replaces: exactly when the
// innermost is of its own family, the indent's or the end-aligned's.
void check_replacing_blocks(const ParsedDocument& doc, std::vector<Diagnostic>& out) {
  enum class Family : std::uint8_t { other, indent, align_end };
  std::vector<Family> open;
  for (const SourceNode& n : doc.source_nodes) {
    const RegistryEntry& e = n.entry;
    bool opens = false, closes = false;
    Family family = Family::other;
    if (e.tag == EntryTag::ContainerOpen || e.tag == EntryTag::ContainerClose) {
      opens = e.tag == EntryTag::ContainerOpen;
      closes = !opens;
      if (e.container == core::ContainerKind::Indent) family = Family::indent;
      if (e.container == core::ContainerKind::AlignEnd) family = Family::align_end;
    } else if (e.tag == EntryTag::InlineNode && e.node.kind == core::NodeKind::annotation) {
      const syntax::VocabularyMark& m = e.node.as<syntax::AnnotationNode>().mark;
      if (m.family != syntax::Family::None) {
        opens = m.shape == syntax::Shape::BlockOpen;
        closes = m.shape == syntax::Shape::BlockClose;
        if (m.family == syntax::Family::HangingIndent || m.family == syntax::Family::LineLength) family = Family::indent;
      }
    }
    if (!opens && !closes) {
      if (e.replaces) out.push_back(Diagnostic::internal(InternalKind::MisplacedReplacement, n.span));
      continue;
    }
    if (!doc.leniency.replacing_blocks) {
      if (e.replaces) out.push_back(Diagnostic::internal(InternalKind::MisplacedReplacement, n.span));
      continue;
    }
    if (closes) {
      if (e.replaces) out.push_back(Diagnostic::internal(InternalKind::MisplacedReplacement, n.span));
      if (!open.empty()) open.pop_back();
      continue;
    }
    const bool replaces = family != Family::other && !open.empty() && open.back() == family;
    if (replaces != e.replaces) out.push_back(Diagnostic::internal(InternalKind::MisplacedReplacement, n.span));
    if (!replaces) open.push_back(family);
  }
}

}  // namespace

std::vector<Diagnostic> self_check(const ParsedDocument& doc) {
  std::vector<Diagnostic> out;
  check_registry(doc, out);
  check_annotations(doc, doc.sanitized, out);
  check_wrapped_targets(doc, doc.sanitized, out);
  check_gaiji(doc, doc.sanitized, out);
  check_replacing_blocks(doc, out);
  return out;
}

}  // namespace kirune::parse
