// The source's lines over the normalized text, and the plain text of nodes.
// Parse in; lines and words out.
#include "kirune/parse/lines.h"

#include <array>

#include "kirune/core/sentinel.h"
#include "kirune/parse/sanitize.h"
#include "kirune/scan/search.h"
#include "kirune/scan/utf8.h"

namespace kirune::parse {
namespace {

using syntax::Content;
using syntax::NodeKind;
using syntax::Segment;

// A block leaf or a container boundary (U+E002–U+E004) starts at text[i].
bool is_block_sentinel_at(std::string_view text, std::size_t i) {
  return core::is_sentinel_at(text, i) && core::sentinel_last_byte(text, i) != 0x81;
}

constexpr std::string_view kGeta = "〓";

void append_gaiji(const syntax::GaijiNode& g, std::string& out) {
  if (!g.resolution.resolved()) {
    out.append(kGeta);
    return;
  }
  for (char32_t cp : g.resolution.code_points()) {
    char buf[4];
    out.append(buf, scan::encode_utf8(static_cast<std::uint32_t>(cp), buf));
  }
}

void append_annotation(const syntax::AnnotationNode& a, RubyText ruby, std::string& out) {
  switch (a.subkind) {
    case syntax::AnnotationKind::WarichuOpen: out.append("（"); return;
    case syntax::AnnotationKind::WarichuClose: out.append("）"); return;
    case syntax::AnnotationKind::Verbatim: break;
  }
  // A note beside the text reads like a ruby: its words follow the base's.
  if (ruby == RubyText::paren && a.mark.family == syntax::Family::SideNote && a.mark.shape == syntax::Shape::Close &&
      !a.mark.note.empty()) {
    out.append("（");
    out.append(a.mark.note);
    out.append("）");
  }
}

void append_content(const Content& c, std::string& out) {
  if (c.is_plain()) {
    out.append(c.plain());
    return;
  }
  if (!c.is_segments()) return;
  for (std::uint64_t i = 0; i < c.length; ++i) {
    const Segment& s = c.segments()[i];
    switch (s.tag) {
      case Segment::Tag::Text: out.append(s.text()); break;
      case Segment::Tag::Gaiji: append_gaiji(*s.gaiji(), out); break;
      case Segment::Tag::Annotation: append_annotation(*s.annotation(), RubyText::base, out); break;
      default: return;  // a tag this reader does not know ends the list
    }
  }
}

}  // namespace

bool is_white_space_only(std::string_view s) { return trim_white_space(s).empty(); }

// ---------------------------------------------------------------------------

std::size_t LineStops::operator()(std::string_view text, std::size_t from) const {
  return scan::find_any2(text, from, '\n', 0xEE);
}

LineCursor::LineCursor(const ParsedDocument& doc) : text_(doc.normalized), walk_(doc, LineStops{}) {}

bool LineCursor::next(std::vector<LineItem>& items, std::uint32_t& start) {
  if (done_) return false;
  items.clear();
  items_ = &items;
  start = line_start_;
  while (walk_.step(*this)) {
    if (line_ended_) {
      line_ended_ = false;
      line_start_ = next_start_;
      return true;
    }
  }
  done_ = true;  // the last line: what remains after the last line break
  return true;
}

// The two line feeds on each side of a block item are no line breaks: the
// two before it are known by looking ahead from a line feed, the two after
// it by where they stand.
void LineCursor::text(std::string_view run) {
  const auto start = static_cast<std::uint32_t>(run.data() - text_.data());
  items_->push_back(LineItem{LineItem::Kind::Text, start, static_cast<std::uint32_t>(start + run.size()), nullptr});
  pos_ = start + run.size();
  padding_after_ = 0;
}

void LineCursor::stop(char, std::size_t i) {  // a line feed: the walk stops at nothing else
  pos_ = i + 1;
  if (padding_after_ > 0 && i == next_padding_) {
    --padding_after_;
    ++next_padding_;
    return;
  }
  padding_after_ = 0;
  if (is_block_sentinel_at(text_, i + 1) ||
      (i + 1 < text_.size() && text_[i + 1] == '\n' && is_block_sentinel_at(text_, i + 2))) {
    return;
  }
  line_ended_ = true;
  next_start_ = static_cast<std::uint32_t>(i + 1);
}

void LineCursor::sentinel(const RegistryEntry* entry) {
  // The walk hands every byte on in order, so the sentinel is where the
  // last run or stop ended.
  const auto at = static_cast<std::uint32_t>(pos_);
  pos_ += core::kSentinelLength;
  padding_after_ = core::sentinel_last_byte(text_, at) != 0x81 ? 2 : 0;
  next_padding_ = pos_;
  if (entry == nullptr) return;
  LineItem::Kind kind = LineItem::Kind::Inline;
  switch (entry->tag) {
    case EntryTag::InlineNode: kind = LineItem::Kind::Inline; break;
    case EntryTag::BlockLeaf: kind = LineItem::Kind::Block; break;
    case EntryTag::ContainerOpen: kind = LineItem::Kind::ContainerOpen; break;
    case EntryTag::ContainerClose: kind = LineItem::Kind::ContainerClose; break;
    case EntryTag::Unfilled: return;
  }
  items_->push_back(LineItem{kind, at, static_cast<std::uint32_t>(pos_), entry});
}

// ---------------------------------------------------------------------------

void append_plain(const syntax::NodeRef& node, RubyText ruby, std::string& out) {
  switch (node.kind) {
    case NodeKind::ruby: {
      const auto& r = node.as<syntax::RubyNode>();
      append_content(r.base, out);
      if (ruby == RubyText::paren) {
        out.append("（");
        append_content(r.reading, out);
        out.append("）");
      }
      return;
    }
    case NodeKind::bouten: {
      const auto& b = node.as<syntax::BoutenNode>();
      if (b.target_adjacent) append_content(b.target, out);
      return;
    }
    case NodeKind::tate_chu_yoko: {
      const auto& t = node.as<syntax::TateChuYokoNode>();
      if (t.target_adjacent) append_content(t.text, out);
      return;
    }
    case NodeKind::gaiji: append_gaiji(node.as<syntax::GaijiNode>(), out); return;
    case NodeKind::double_ruby: append_content(node.as<syntax::DoubleRubyNode>().content, out); return;
    case NodeKind::annotation: append_annotation(node.as<syntax::AnnotationNode>(), ruby, out); return;
    case NodeKind::indent:
    case NodeKind::align_end:
    case NodeKind::warichu:
    case NodeKind::keigakomi:
    case NodeKind::page_break:
    case NodeKind::section_break:
    case NodeKind::heading:
    case NodeKind::heading_hint:
    case NodeKind::sashie:
    case NodeKind::kaeriten:
    case NodeKind::container:
    case NodeKind::container_open:  // the node list's own kinds: no syntax node has them
    case NodeKind::container_close:
      return;
  }
}

void append_plain(std::string_view normalized, std::span<const LineItem> items, RubyText ruby, std::string& out) {
  for (const LineItem& it : items) {
    if (it.kind == LineItem::Kind::Text) {
      out.append(normalized.substr(it.start, it.end - it.start));
    } else if (it.kind == LineItem::Kind::Inline) {
      append_plain(it.entry->node, ruby, out);
    }
  }
}

}  // namespace kirune::parse
