// The one body writer. Items in; paragraphs, elements and blocks out.
#include "kirune/render/body_writer.h"

namespace kirune::render {
namespace {

using parse::EntryTag;
using syntax::NodeKind;

constexpr std::string_view kCentreTag = "<div class=\"kirune-page-centre\">";
// A line break right before a block would stand at the paragraph's end.
constexpr std::string_view kLineBreak = "<br />\n";

}  // namespace

void BodyHooks::illustration(const syntax::NodeRef& node, bool figure, std::string& out) {
  if (figure) {
    figure_element(node.as<syntax::SashieNode>(), out, Markup::html);
  } else {
    render_node(node, out, Markup::html);
  }
}

void BodyWriter::item(const parse::RegistryEntry& entry, std::uint32_t at) {
  switch (entry.tag) {
    case EntryTag::InlineNode:
      if (entry.replaces && entry.node.kind == NodeKind::annotation) {
        return vocabulary(entry.node.as<syntax::AnnotationNode>(), at, true);
      }
      return inline_node(entry.node, at);
    case EntryTag::BlockLeaf: return block_leaf(entry.node);
    case EntryTag::ContainerOpen:
      // The parse decided that this opener replaces the innermost open
      // block: it ends that block first.
      if (entry.replaces) container_close();
      return open_block(
          [&](std::string& out) {
            render_node(syntax::NodeRef::container(entry.container, entry.amount), out, policy_.markup);
          });
    case EntryTag::ContainerClose: return container_close();
    case EntryTag::Unfilled: return;
  }
}

void BodyWriter::inline_node(const syntax::NodeRef& node, std::uint32_t at) {
  if (node.kind == NodeKind::annotation) {
    const auto& a = node.as<syntax::AnnotationNode>();
    if (is_vocabulary(a.mark)) return vocabulary(a, at, false);
    // A warichu span ends the elements opened inside it first.
    if (a.subkind == syntax::AnnotationKind::WarichuClose && paragraphs_.warichu() > 0) {
      paragraphs_.close_inline_from(paragraphs_.warichu(), out_);
    }
  }
  paragraphs_.open_paragraph(out_);
  render_node(node, out_, paragraphs_.warichu(), policy_.markup);
}

void BodyWriter::block_leaf(const syntax::NodeRef& node) {
  if (node.kind == NodeKind::page_break || node.kind == NodeKind::section_break) {
    close_centre();
    if (hooks_.page_break(node)) return;
  }
  paragraphs_.before_block(out_);
  if (node.kind == NodeKind::sashie) {
    hooks_.illustration(node, !node.as<syntax::SashieNode>().raw.empty(), out_);
  } else {
    render_node(node, out_, policy_.markup);
  }
  paragraphs_.after_block();
}

// Inline elements are the paragraph's (Paragraphs ends them with it); blocks
// are containers.
void BodyWriter::vocabulary(const syntax::AnnotationNode& a, std::uint32_t at, bool replaces) {
  const syntax::VocabularyMark& m = a.mark;
  const bool heading = m.family == syntax::Family::Heading;
  switch (m.shape) {
    case syntax::Shape::Open:
      paragraphs_.open_paragraph(out_);
      paragraphs_.open_inline(m, out_, false, heading ? hooks_.heading_anchor(at) : std::string());
      return;
    case syntax::Shape::Close:
      paragraphs_.close_inline(m, out_);
      if (m.family == syntax::Family::EditorNote) {
        paragraphs_.open_paragraph(out_);
        vocabulary_mark(a, out_, policy_.markup);
      }
      return;
    case syntax::Shape::BlockOpen: {
      drop_line_break();
      // As a container opener's: the block it replaces ends first.
      if (replaces && containers_open()) container_close();
      std::string anchor = heading ? hooks_.heading_anchor(at) : std::string();
      if (!anchor.empty() && containers_.size() >= policy_.max_container_depth) {
        // Too deep for an element of its own: the contents still need the anchor.
        paragraphs_.before_block(out_);
        out_.append("<div id=\"");
        out_.append(anchor);
        out_.append("\"></div>");
        paragraphs_.after_block();
        anchor.clear();
      }
      open_block([&](std::string& out) { vocabulary_open(m, out, policy_.markup, anchor); });
      return;
    }
    case syntax::Shape::BlockClose:
      // A close with no block open would end an element it did not open.
      if (!containers_open()) return;
      drop_line_break();
      container_close();
      return;
    case syntax::Shape::Mark:
      if (is_block_mark(m)) {
        drop_line_break();
        return page_centre();
      }
      paragraphs_.open_paragraph(out_);
      // A hanging indent, or a style of the rest of the line (この行はゴシック体).
      if (m.family == syntax::Family::HangingIndent || m.family == syntax::Family::Gothic) {
        return paragraphs_.open_inline(m, out_, true);
      }
      vocabulary_mark(a, out_, policy_.markup);
      return;
  }
}

template <class Tag>
void BodyWriter::open_block(Tag&& tag, bool centre) {
  paragraphs_.before_block(out_);
  if (containers_.size() >= policy_.max_container_depth) {
    ++flat_containers_;
  } else {
    const std::size_t from = out_.size();
    tag(out_);
    Container& c = containers_.emplace_back();
    if (policy_.keeps_tags) c.tag.assign(out_, from);
    c.centre = centre;
  }
  paragraphs_.after_block();
}

void BodyWriter::close_tag() {
  paragraphs_.before_block(out_);
  out_.append("</div>");
  paragraphs_.after_block();
}

void BodyWriter::container_close() {
  if (flat_containers_ > 0) {
    --flat_containers_;
    paragraphs_.before_block(out_);
    paragraphs_.after_block();
    return;
  }
  // A close with no open container would end an element it did not open:
  // it is dropped. The line feeds around it still end the paragraph.
  if (!containers_open()) {
    if (paragraphs_.open()) paragraphs_.end_paragraph(out_);
    return;
  }
  // A centred page inside the container ends with it.
  if (centre_depth_ == containers_.size()) close_centre();
  close_tag();
  containers_.pop_back();
}

void BodyWriter::page_centre() {
  // A mark right after another one (nothing written since) repeats it: a
  // run of them makes one centred page, not one each.
  if (centre_depth_ != 0 && centre_depth_ == containers_.size() && position() == centre_start_) return;
  close_centre();
  hooks_.centred_page();
  open_block([](std::string& out) { out.append(kCentreTag); }, true);
  if (!containers_.empty() && containers_.back().centre) {
    centre_depth_ = containers_.size();
    centre_start_ = position();
  }
}

// Ends the centred page and the blocks still open inside it.
void BodyWriter::close_centre() {
  if (centre_depth_ == 0) return;
  while (containers_.size() >= centre_depth_) {
    close_tag();
    containers_.pop_back();
  }
  centre_depth_ = 0;
}

void BodyWriter::drop_line_break() {
  if (paragraphs_.open() && std::string_view(out_).ends_with(kLineBreak)) out_.resize(out_.size() - kLineBreak.size());
}

void BodyWriter::close_containers() {
  for (std::size_t i = 0; i < containers_.size(); ++i) close_tag();
}

void BodyWriter::end_containers() {
  close_containers();
  containers_.clear();
  flat_containers_ = 0;
  centre_depth_ = 0;
}

void BodyWriter::reopen_containers() {
  bool gap = false;
  for (const Container& c : containers_) {
    if (gap) out_.push_back('\n');
    out_.append(c.tag);
    gap = true;
  }
  if (gap) paragraphs_.after_block();
}

}  // namespace kirune::render
