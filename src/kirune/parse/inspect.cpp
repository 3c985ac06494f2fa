// Blocks and constructs of a finished parse, for tools. Source
// nodes in; public records out.
#include "kirune/parse/inspect.h"

#include <algorithm>
#include <array>
#include <string>

#include "kirune/parse/classify/vocabulary.h"
#include "kirune/parse/findings.h"
#include "kirune/parse/sanitize.h"
#include "kirune/scan/utf8.h"
#include "kirune/syntax/keywords.h"
#include "kirune/syntax/nodes.h"

namespace kirune::parse {
namespace {

using syntax::NodeKind;

// The buffer holds four bytes, the longest UTF-8 form of one code point, and the encoder's return
// value is the number of them to append.
void append_code_points(std::u32string_view cps, std::string& out) {
  for (const char32_t cp : cps) {
    char buf[4];
    out.append(buf, scan::encode_utf8(cp, buf));
  }
}

// A text field as plain text: gaiji give their characters (〓 when
// unresolved), annotations inside give nothing.
void append_content(const syntax::Content& c, std::string& out) {
  if (c.is_plain()) {
    out += c.plain();
    return;
  }
  // Content that is neither plain nor segments adds nothing, so `out` keeps what it already held.
  if (!c.is_segments()) return;
  for (std::uint64_t i = 0; i < c.length; ++i) {
    const syntax::Segment& s = c.segments()[i];
    switch (s.tag) {
      case syntax::Segment::Tag::Text: out += s.text(); break;
      case syntax::Segment::Tag::Gaiji:
        if (s.gaiji()->resolution.resolved()) {
          append_code_points(s.gaiji()->resolution.code_points(), out);
        } else {
          out += "〓";
        }
        break;
      case syntax::Segment::Tag::Annotation: break;
    }
  }
}

std::string content_text(const syntax::Content& c) {
  std::string out;
  append_content(c, out);
  return out;
}

// Indexed by the numeric value of core::ContainerKind in construct_at, so the order here must
// follow that enum; reordering either one gives containers the wrong name.
constexpr std::array<std::string_view, 4> kContainerNames = {"indent", "warichu", "keigakomi", "alignEnd"};

}  // namespace

// Steps from lead byte to lead byte, so the cut never falls inside a multi-byte character: "あb"
// with a count of 1 gives the three bytes of あ. The min() clamps a sequence cut short at the end,
// which keeps `i` within the text, and a count beyond the text returns all of it.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < text.size() && n < count; ++n) {
    i += std::min(text.size() - i, scan::utf8_length(static_cast<unsigned char>(text[i])));
  }
  return std::string(text.substr(0, i));
}

std::vector<Block> find_blocks(const ParsedDocument& doc) {
  std::vector<Block> out;
  // The callback gets a pair as two indices into source_nodes, and only their spans are kept. The
  // other three callbacks are left null because this list needs nothing but the pairs.
  match_blocks(doc, {[&](std::uint32_t open, std::uint32_t close) {
                       out.push_back({doc.source_nodes[open].span, doc.source_nodes[close].span});
                     },
                     nullptr, nullptr, nullptr});
  // Sorting by the opener's start makes the result independent of the order in which pairs are
  // reported.
  std::sort(out.begin(), out.end(), [](const Block& a, const Block& b) { return a.open.start < b.open.start; });
  return out;
}

std::optional<Construct> construct_at(const ParsedDocument& doc, std::uint32_t offset) {
  const SourceNode* best = nullptr;
  // Every node is tested, since spans can nest and the shortest one holding the offset is the
  // innermost. With spans [0, 30) and [6, 12), offset 8 picks the second and offset 12 the first,
  // because ends are exclusive. On equal lengths the strict comparison keeps the earlier node.
  for (const SourceNode& n : doc.source_nodes) {
    if (n.span.start <= offset && offset < n.span.end &&
        (best == nullptr || n.span.end - n.span.start < best->span.end - best->span.start)) {
      best = &n;
    }
  }
  if (best == nullptr) return std::nullopt;
  Construct c;
  c.span = best->span;
  const RegistryEntry& e = best->entry;
  // Containers are described from the entry's own tag, kind and amount, and return before `e.node`
  // is read.
  if (e.tag == EntryTag::ContainerOpen || e.tag == EntryTag::ContainerClose) {
    c.kind = e.tag == EntryTag::ContainerOpen ? ConstructKind::container_open : ConstructKind::container_close;
    c.detail = kContainerNames[static_cast<std::size_t>(e.container) % kContainerNames.size()];
    // Only openers of these two kinds report an amount; for closers and the other kinds it stays
    // unset.
    if (e.tag == EntryTag::ContainerOpen && (e.container == core::ContainerKind::Indent ||
                                             e.container == core::ContainerKind::AlignEnd)) {
      c.amount = e.amount;
    }
    return c;
  }
  const syntax::NodeRef& node = e.node;
  // Set before the switch, so even kinds with no details below report their kind and span.
  c.kind = syntax::construct_kind(node);
  switch (node.kind) {
    case NodeKind::ruby: {
      const auto& r = node.as<syntax::RubyNode>();
      c.text = content_text(r.base);
      c.reading = content_text(r.reading);
      break;
    }
    case NodeKind::bouten: {
      const auto& b = node.as<syntax::BoutenNode>();
      c.text = content_text(b.target);
      c.detail = classify::emphasis_words(b.style, b.left);
      break;
    }
    case NodeKind::tate_chu_yoko: c.text = content_text(node.as<syntax::TateChuYokoNode>().text); break;
    case NodeKind::gaiji: {
      const auto& g = node.as<syntax::GaijiNode>();
      // Unlike append_content, this puts in no 〓: the resolution's code points are passed on as
      // they are, beside the description.
      c.characters = g.resolution.code_points();
      c.description = g.description;
      if (g.has_men_ku_ten) c.reference = g.men_ku_ten;
      c.resolved_by = g.resolved_by;
      break;
    }
    case NodeKind::indent:
    case NodeKind::align_end: c.amount = node.amount; break;
    case NodeKind::page_break: c.detail = classify::grammar_row(classify::Handler::PageBreak).form; break;
    case NodeKind::section_break:
      // The node's break kind selects which of the handler's grammar rows supplies the wording.
      c.detail = classify::grammar_row(classify::Handler::SectionBreak, static_cast<std::uint8_t>(node.break_kind)).form;
      break;
    case NodeKind::heading_hint: {
      const auto& h = node.as<syntax::HeadingHintNode>();
      c.text = h.target;
      c.detail = classify::heading_words(static_cast<std::uint8_t>(h.level));
      break;
    }
    case NodeKind::sashie: {
      const auto& s = node.as<syntax::SashieNode>();
      c.detail = s.file;
      // A caption takes precedence, and the description is used only when there is none.
      c.text = s.caption.empty() ? std::string(s.description) : content_text(s.caption);
      // Zero means no size was given, so the field is left unset instead of reporting 0.
      if (s.width > 0) c.amount = s.width;
      if (s.height > 0) c.amount2 = s.height;
      break;
    }
    case NodeKind::kaeriten: c.detail = node.as<syntax::KaeritenNode>().mark; break;
    case NodeKind::annotation: {
      const auto& a = node.as<syntax::AnnotationNode>();
      c.annotation = a.raw;
      // This comes first so that a heading or bouten mark below can replace it; a mark of another
      // family leaves this detail standing.
      if (a.heading_level > 0) c.detail = classify::heading_words(a.heading_level);
      if (a.mark.family != syntax::Family::None) {
        c.text = a.mark.target;
        c.reading = a.mark.note;
        if (a.mark.family == syntax::Family::Heading) {
          c.detail = classify::heading_words(a.mark.detail);
        } else if (a.mark.family == syntax::Family::Bouten) {
          c.detail = classify::emphasis_words(static_cast<syntax::BoutenStyle>(a.mark.detail), a.mark.left);
        }
        if (a.mark.amount > 0) c.amount = a.mark.amount;
        if (a.mark.amount2 > 0) c.amount2 = a.mark.amount2;
      }
      break;
    }
    // The remaining kinds add nothing beyond kind and span. They are listed without a default, so
    // a compiler that checks enum switches can point out a newly added kind.
    case NodeKind::double_ruby: c.text = content_text(node.as<syntax::DoubleRubyNode>().content); break;
    case NodeKind::warichu:
    case NodeKind::keigakomi:
    case NodeKind::heading:
    case NodeKind::container:
    case NodeKind::container_open:   // the container entries, handled above
    case NodeKind::container_close: break;
  }
  return c;
}

}  // namespace kirune::parse
