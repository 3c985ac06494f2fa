// Headings, blocks and constructs of a finished parse, for tools. Source
// nodes in; public records out.
#include "kirune/parse/inspect.h"

#include <algorithm>
#include <array>
#include <string>

#include "kirune/parse/findings.h"
#include "kirune/parse/sanitize.h"
#include "kirune/scan/utf8.h"
#include "kirune/syntax/keywords.h"
#include "kirune/syntax/nodes.h"

namespace kirune::parse {
namespace {

using syntax::NodeKind;

Span public_span(core::Span s) { return Span{s.start, s.end}; }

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

constexpr std::array<std::string_view, 4> kHeadingWords = {"", "大見出し", "中見出し", "小見出し"};
constexpr std::array<std::string_view, 4> kContainerNames = {"indent", "warichu", "keigakomi", "alignEnd"};

// A heading mark: the grammar's unstyled forms (every mode) or the
// vocabulary's styled ones; level 0 for any other node.
struct Mark {
  syntax::Shape shape = syntax::Shape::Mark;
  unsigned level = 0;
  std::string_view target;  // a styled form's quoted target
};

Mark heading_mark(const RegistryEntry& e) {
  if ((e.tag != EntryTag::InlineNode && e.tag != EntryTag::BlockLeaf) || e.node.kind != NodeKind::Annotation) return {};
  const auto& a = e.node.as<syntax::AnnotationNode>();
  if (a.heading_level > 0) return {a.heading_shape, a.heading_level, {}};
  if (a.mark.family == syntax::Family::Heading && a.mark.detail >= 1 && a.mark.detail <= 3) {
    return {a.mark.shape, a.mark.detail, a.mark.target};
  }
  return {};
}

// The Open end of a wrapped quoted target: its span is the target's words,
// which are text of their own.
bool is_wrapped_open(const RegistryEntry& e) {
  return e.tag == EntryTag::InlineNode && e.node.kind == NodeKind::Annotation &&
         e.node.as<syntax::AnnotationNode>().is_wrapped_open();
}

// Where the words an Open mark begins stand: after it, or under it when it
// wraps a target.
std::uint32_t words_start(const RegistryEntry& e, core::Span span) {
  return is_wrapped_open(e) ? span.start : span.end;
}

// Labels: the words between two offsets, each construct inside written as
// plain text once (the outermost one). A wrapped target's Open is no
// construct here: the words under it are read as text.
class LabelWriter {
 public:
  LabelWriter(const ParsedDocument& doc, std::string_view text) : doc_(doc), text_(text) {
    by_start_.reserve(doc.source_nodes.size());
    for (std::uint32_t i = 0; i < doc.source_nodes.size(); ++i) {
      if (!is_wrapped_open(doc.source_nodes[i].entry)) by_start_.push_back(i);
    }
    std::stable_sort(by_start_.begin(), by_start_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return doc.source_nodes[a].span.start < doc.source_nodes[b].span.start;
    });
  }

  // Words the parse recorded (a quoted target), tidied as a label.
  static std::string label_of(std::string_view words) { return tidy(words); }

  std::string label(std::uint32_t from, std::uint32_t to) const {
    // A label is short: the words stop being read once it is full, so a
    // heading block over a whole text costs no more than a short one.
    constexpr std::size_t kMaxBytes = 400;
    std::string out;
    std::uint32_t at = from;
    auto it = std::lower_bound(by_start_.begin(), by_start_.end(), from, [&](std::uint32_t i, std::uint32_t v) {
      return doc_.source_nodes[i].span.start < v;
    });
    while (at < to && out.size() < kMaxBytes) {
      const SourceNode* next = nullptr;
      for (; it != by_start_.end() && doc_.source_nodes[*it].span.start < to; ++it) {
        if (doc_.source_nodes[*it].span.start >= at) {
          next = &doc_.source_nodes[*it];
          ++it;
          break;
        }
      }
      const std::uint32_t stop = next == nullptr ? to : next->span.start;
      out.append(text_.substr(at, std::min<std::size_t>(stop - at, kMaxBytes)));
      if (next == nullptr) break;
      append_node(*next, out);
      at = std::max(next->span.end, stop);
    }
    return tidy(out);
  }

 private:
  static void append_node(const SourceNode& n, std::string& out) {
    const RegistryEntry& e = n.entry;
    if (e.tag != EntryTag::InlineNode && e.tag != EntryTag::BlockLeaf) return;
    switch (e.node.kind) {
      case NodeKind::Ruby: append_content(e.node.as<syntax::RubyNode>().base, out); break;
      case NodeKind::DoubleRuby: append_content(e.node.as<syntax::DoubleRubyNode>().content, out); break;
      case NodeKind::Gaiji: {
        const auto& g = e.node.as<syntax::GaijiNode>();
        if (g.resolution.resolved()) {
          append_code_points(g.resolution.code_points(), out);
        } else {
          out += "〓";
        }
        break;
      }
      case NodeKind::Bouten: {
        const auto& b = e.node.as<syntax::BoutenNode>();
        if (b.target_adjacent) append_content(b.target, out);
        break;
      }
      case NodeKind::TateChuYoko: {
        const auto& t = e.node.as<syntax::TateChuYokoNode>();
        if (t.target_adjacent) append_content(t.text, out);
        break;
      }
      default: break;
    }
  }

  // Line ends and runs of white space become one space; at most 100
  // characters, white space trimmed at both ends.
  static std::string tidy(std::string_view words) {
    constexpr std::size_t kMaxChars = 100;
    std::string out;
    std::size_t chars = 0;
    bool space = false;
    const std::string_view trimmed = trim_white_space(words);
    for (std::size_t i = 0; i < trimmed.size() && chars < kMaxChars;) {
      const std::size_t n = std::min(trimmed.size() - i, scan::utf8_length(static_cast<unsigned char>(trimmed[i])));
      const std::string_view ch = trimmed.substr(i, n);
      i += n;
      if (ch == "\n" || ch == " " || ch == "\t" || ch == "　") {
        space = true;
        continue;
      }
      if (space) {
        out += ' ';
        ++chars;
        space = false;
      }
      out += ch;
      ++chars;
    }
    return out;
  }

  const ParsedDocument& doc_;
  std::string_view text_;
  std::vector<std::uint32_t> by_start_;
};

std::uint32_t line_start(std::string_view text, std::uint32_t offset) {
  const std::size_t lf = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  return offset == 0 || lf == std::string_view::npos ? 0 : static_cast<std::uint32_t>(lf + 1);
}

}  // namespace

std::vector<Heading> find_headings(const ParsedDocument& doc, std::string_view text) {
  std::vector<Heading> out;
  const LabelWriter labels(doc, text);
  // The open mark waiting for its close, one per shape (inline, block).
  struct Open {
    bool set = false;
    unsigned level = 0;
    core::Span span;
    std::uint32_t words = 0;  // where the heading's words start
  };
  Open inline_open, block_open;
  for (const SourceNode& n : doc.source_nodes) {
    const RegistryEntry& e = n.entry;
    if ((e.tag == EntryTag::InlineNode || e.tag == EntryTag::BlockLeaf) && e.node.kind == NodeKind::HeadingHint) {
      const auto& h = e.node.as<syntax::HeadingHintNode>();
      out.push_back({static_cast<unsigned>(h.level), LabelWriter::label_of(h.target),
                     Span{line_start(text, n.span.start), n.span.end}});
      continue;
    }
    const Mark m = heading_mark(e);
    if (m.level == 0) continue;
    switch (m.shape) {
      case syntax::Shape::Open: inline_open = {true, m.level, n.span, words_start(e, n.span)}; break;
      case syntax::Shape::BlockOpen: block_open = {true, m.level, n.span, n.span.end}; break;
      case syntax::Shape::Close:
      case syntax::Shape::BlockClose: {
        Open& open = m.shape == syntax::Shape::Close ? inline_open : block_open;
        if (open.set && open.level == m.level) {
          out.push_back({m.level, labels.label(open.words, n.span.start), Span{open.span.start, n.span.end}});
        } else if (!m.target.empty()) {
          // A styled form whose target was not wrapped: its words are the quotation.
          out.push_back({m.level, LabelWriter::label_of(m.target), Span{line_start(text, n.span.start), n.span.end}});
        }
        open.set = false;
        break;
      }
      case syntax::Shape::Mark: break;
    }
  }
  return out;
}

std::vector<Block> find_blocks(const ParsedDocument& doc) {
  std::vector<Block> out;
  match_blocks(doc, {[&](std::uint32_t open, std::uint32_t close) {
                       out.push_back({public_span(doc.source_nodes[open].span), public_span(doc.source_nodes[close].span)});
                     },
                     nullptr, nullptr});
  std::sort(out.begin(), out.end(), [](const Block& a, const Block& b) { return a.open.start < b.open.start; });
  return out;
}

std::optional<Construct> construct_at(const ParsedDocument& doc, std::uint32_t offset) {
  const SourceNode* best = nullptr;
  for (const SourceNode& n : doc.source_nodes) {
    if (n.span.start <= offset && offset < n.span.end &&
        (best == nullptr || n.span.end - n.span.start < best->span.end - best->span.start)) {
      best = &n;
    }
  }
  if (best == nullptr) return std::nullopt;
  Construct c;
  c.span = public_span(best->span);
  const RegistryEntry& e = best->entry;
  if (e.tag == EntryTag::ContainerOpen || e.tag == EntryTag::ContainerClose) {
    c.kind = e.tag == EntryTag::ContainerOpen ? "containerOpen" : "containerClose";
    c.detail = kContainerNames[static_cast<std::size_t>(e.container) % kContainerNames.size()];
    if (e.tag == EntryTag::ContainerOpen && (e.container == core::ContainerKind::Indent ||
                                             e.container == core::ContainerKind::AlignEnd)) {
      c.amount = e.amount;
    }
    return c;
  }
  const syntax::NodeRef& node = e.node;
  c.kind = syntax::node_wire_name(node);
  switch (node.kind) {
    case NodeKind::Ruby: {
      const auto& r = node.as<syntax::RubyNode>();
      c.text = content_text(r.base);
      c.reading = content_text(r.reading);
      break;
    }
    case NodeKind::Bouten: {
      const auto& b = node.as<syntax::BoutenNode>();
      c.text = content_text(b.target);
      c.detail = std::string(b.left ? "左に" : "") + std::string(syntax::keyword(b.style));
      break;
    }
    case NodeKind::TateChuYoko: c.text = content_text(node.as<syntax::TateChuYokoNode>().text); break;
    case NodeKind::Gaiji: {
      const auto& g = node.as<syntax::GaijiNode>();
      c.characters = g.resolution.code_points();
      c.description = g.description;
      if (g.has_men_ku_ten) c.reference = g.men_ku_ten;
      break;
    }
    case NodeKind::Indent:
    case NodeKind::AlignEnd: c.amount = node.amount; break;
    case NodeKind::PageBreak: c.detail = "改ページ"; break;
    case NodeKind::SectionBreak: c.detail = syntax::keyword(node.break_kind); break;
    case NodeKind::HeadingHint: {
      const auto& h = node.as<syntax::HeadingHintNode>();
      c.text = h.target;
      c.detail = kHeadingWords[static_cast<std::size_t>(h.level) % kHeadingWords.size()];
      break;
    }
    case NodeKind::Sashie: {
      const auto& s = node.as<syntax::SashieNode>();
      c.detail = s.file;
      c.text = s.caption.empty() ? std::string(s.description) : content_text(s.caption);
      if (s.width > 0) c.amount = s.width;
      if (s.height > 0) c.amount2 = s.height;
      break;
    }
    case NodeKind::Kaeriten: c.detail = node.as<syntax::KaeritenNode>().mark; break;
    case NodeKind::Annotation: {
      const auto& a = node.as<syntax::AnnotationNode>();
      c.annotation = a.raw;
      if (a.heading_level > 0) c.detail = kHeadingWords[a.heading_level % kHeadingWords.size()];
      if (a.mark.family != syntax::Family::None) {
        c.text = a.mark.target;
        c.reading = a.mark.note;
        if (a.mark.family == syntax::Family::Heading) {
          c.detail = kHeadingWords[a.mark.detail % kHeadingWords.size()];
        } else if (a.mark.family == syntax::Family::Bouten) {
          c.detail = std::string(a.mark.left ? "左に" : "") +
                     std::string(syntax::keyword(static_cast<syntax::BoutenStyle>(a.mark.detail)));
        }
        if (a.mark.amount > 0) c.amount = a.mark.amount;
        if (a.mark.amount2 > 0) c.amount2 = a.mark.amount2;
      }
      break;
    }
    case NodeKind::DoubleRuby: c.text = content_text(node.as<syntax::DoubleRubyNode>().content); break;
    case NodeKind::Warichu:
    case NodeKind::Keigakomi:
    case NodeKind::Heading:
    case NodeKind::Container: break;
  }
  return c;
}

}  // namespace kirune::parse
