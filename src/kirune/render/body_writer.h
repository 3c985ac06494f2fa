#pragma once
// The body of every HTML output (the fragment, the page, the EPUB's parts):
// the parse's items one at a time, and what they open (the paragraph, the
// containers and the vocabulary's blocks, a centred page). The driver writes
// the text between the items and the line breaks; the outputs differ by a
// small policy and a few hooks. A centred page is a block from its mark to
// the next page or section break or centred page, the end of a container
// around it, or the end of the text.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kirune/parse/document.h"
#include "kirune/render/node_html.h"
#include "kirune/render/paragraphs.h"

namespace kirune::render {

struct BodyPolicy {
  Markup markup = Markup::html;
  // Headings without a style are the output's own (the book's h2–h4 and
  // heading spans): their marks are no element of the vocabulary.
  bool own_headings = false;
  // Each open container's start tag is kept, so that an output that ends a
  // part inside containers can reopen them in the next (reopen_containers).
  bool keeps_tags = false;
  // Deeper containers are not written as elements of their own.
  std::size_t max_container_depth = std::numeric_limits<std::size_t>::max();
};

// What the writer asks of the output it writes for. The defaults are the
// fragment's.
class BodyHooks {
 public:
  virtual ~BodyHooks() = default;
  // The anchor of the styled heading whose mark stands at `at`; empty for none.
  virtual std::string heading_anchor(std::uint32_t /*at*/) { return {}; }
  // A page or section break (a centred page before it is closed): true when
  // the output took it as the end of a part, false to write its element.
  virtual bool page_break(const syntax::NodeRef& /*node*/) { return false; }
  // A centred page begins; its block opens right after.
  virtual void centred_page() {}
  // An illustration: the wider vocabulary's figure when `figure`, else the
  // plain illustration of the specified form.
  virtual void illustration(const syntax::NodeRef& node, bool figure, std::string& out);
};

class BodyWriter {
 public:
  BodyWriter(std::string& out, const BodyPolicy& policy, BodyHooks& hooks)
      : out_(out), policy_(policy), hooks_(hooks), paragraphs_(policy.markup) {}

  // The item a sentinel stands for; `at` is its offset in the normalized
  // text (read by heading anchors only).
  void item(const parse::RegistryEntry& entry, std::uint32_t at);
  void inline_node(const syntax::NodeRef& node, std::uint32_t at);

  Paragraphs& paragraphs() { return paragraphs_; }
  // A container or block is open (one too deep for an element included),
  // besides a centred page's block.
  bool containers_open() const { return containers_.size() > (centre_depth_ != 0 ? 1u : 0u) || flat_containers_ > 0; }

  // The end of the text or of a part: every container still open is closed
  // and forgotten. The paragraph must be closed first.
  void end_containers();
  // A part ends inside the containers: they are closed here and stay open
  // for reopen_containers, which writes them again at the next part's start.
  void close_containers();
  void reopen_containers();

  // The output took `n` bytes from the front of the buffer.
  void taken(std::size_t n) { taken_ += n; }

 private:
  struct Container {
    std::string tag;  // its start tag, with keeps_tags
    bool centre = false;
  };

  bool is_vocabulary(const syntax::VocabularyMark& m) const {
    return m.family != syntax::Family::None &&
           !(policy_.own_headings && m.family == syntax::Family::Heading && m.variant == 0);
  }
  void vocabulary(const syntax::AnnotationNode& a, std::uint32_t at, bool replaces);
  void block_leaf(const syntax::NodeRef& node);
  template <class Tag>
  void open_block(Tag&& tag, bool centre = false);
  void container_close();
  void page_centre();
  void close_centre();
  void drop_line_break();
  void close_tag();
  std::size_t position() const { return taken_ + out_.size(); }

  std::string& out_;
  const BodyPolicy policy_;
  BodyHooks& hooks_;
  Paragraphs paragraphs_;
  std::vector<Container> containers_;
  std::size_t flat_containers_ = 0;  // open beyond the depth limit
  std::size_t taken_ = 0;            // bytes the output took from the buffer
  std::size_t centre_depth_ = 0;     // containers_ up to a centred page's block, 0 when none is open
  std::size_t centre_start_ = 0;     // the position right after that block opened
};

}  // namespace kirune::render
