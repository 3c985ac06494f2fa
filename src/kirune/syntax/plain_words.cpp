// The words a node stands for, as plain text.
#include "kirune/syntax/plain_words.h"

#include "kirune/scan/utf8.h"

namespace kirune::syntax {
namespace {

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

void append_annotation(const syntax::AnnotationNode& a, RubyForm ruby, std::string& out) {
  switch (a.subkind) {
    case syntax::AnnotationKind::WarichuOpen: out.append("（"); return;
    case syntax::AnnotationKind::WarichuClose: out.append("）"); return;
    case syntax::AnnotationKind::Verbatim: break;
  }
  // A note beside the text reads like a ruby: its words follow the base's.
  if (ruby == RubyForm::paren && a.mark.family == syntax::Family::SideNote && a.mark.shape == syntax::Shape::Close &&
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
      case Segment::Tag::Annotation: append_annotation(*s.annotation(), RubyForm::base, out); break;
      default: return;  // a tag this reader does not know ends the list
    }
  }
}

}  // namespace

void append_plain(const syntax::NodeRef& node, RubyForm ruby, std::string& out) {
  switch (node.kind) {
    case NodeKind::Ruby: {
      const auto& r = node.as<syntax::RubyNode>();
      append_content(r.base, out);
      if (ruby == RubyForm::paren) {
        out.append("（");
        append_content(r.reading, out);
        out.append("）");
      }
      return;
    }
    case NodeKind::Bouten: {
      const auto& b = node.as<syntax::BoutenNode>();
      if (b.target_adjacent) append_content(b.target, out);
      return;
    }
    case NodeKind::TateChuYoko: {
      const auto& t = node.as<syntax::TateChuYokoNode>();
      if (t.target_adjacent) append_content(t.text, out);
      return;
    }
    case NodeKind::Gaiji: append_gaiji(node.as<syntax::GaijiNode>(), out); return;
    case NodeKind::DoubleRuby: append_content(node.as<syntax::DoubleRubyNode>().content, out); return;
    case NodeKind::Annotation: append_annotation(node.as<syntax::AnnotationNode>(), ruby, out); return;
    case NodeKind::Indent:
    case NodeKind::AlignEnd:
    case NodeKind::Warichu:
    case NodeKind::Keigakomi:
    case NodeKind::PageBreak:
    case NodeKind::SectionBreak:
    case NodeKind::Heading:
    case NodeKind::HeadingHint:
    case NodeKind::Sashie:
    case NodeKind::Kaeriten:
    case NodeKind::Container:
      return;
  }
}

}  // namespace kirune::syntax
