// The words a node stands for, as plain text.
#include "kirune/syntax/plain_words.h"

#include "kirune/scan/utf8.h"

namespace kirune::syntax {
namespace {

constexpr std::string_view kGeta = "〓";

// Each resolved code point is encoded as UTF-8, so a sequence of two writes both in order; an
// unresolved reference leaves a single 〓 and its description is not used.
void append_gaiji(const syntax::GaijiNode& g, std::string& out) {
  if (!g.resolution.resolved()) {
    out.append(kGeta);
    return;
  }
  for (char32_t cp : g.resolution.code_points()) {
    // Four bytes hold the longest UTF-8 form of a code point; the call fills `buf` and gives the
    // length before append reads it.
    char buf[4];
    out.append(buf, scan::encode_utf8(static_cast<std::uint32_t>(cp), buf));
  }
}

// The warichu halves write their bracket whatever `ruby` is, while a side note needs
// RubyText::paren and a non-empty note. Its Open end writes nothing, so the note comes once, after
// the words it stands beside.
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

// `length` counts bytes for a plain string but array entries for segments. Variant::None writes
// nothing.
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
      // RubyText::base is fixed here, so a side note inside a ruby's base or reading, or inside a
      // target, does not add its note even when the caller asked for paren.
      case Segment::Tag::Annotation: append_annotation(*s.annotation(), RubyText::base, out); break;
      default: return;  // a tag this reader does not know ends the list
    }
  }
}

}  // namespace

// Appends without clearing `out`, so a caller can gather several nodes in one string.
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
      // A bouten whose target is not adjacent adds no words of its own.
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

}  // namespace kirune::syntax
