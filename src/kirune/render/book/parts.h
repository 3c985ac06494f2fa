#pragma once
// Writing a book's body: the lines after the front matter as parts of HTML,
// each item written by the fragment's body writer. Headings become h2–h4 with ids,
// illustrations become images, the colophon is a part of its own, and a
// target that splits its parts ends them at top-level headings, page breaks
// and about a size, reopening the containers around the split. A line that
// is end-aligned or indented becomes a block of its own inside its paragraph
// (no <br /> on either side), so that the alignment leaves the paragraph's
// other lines where they are.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kirune/parse/document.h"
#include "kirune/render/body_writer.h"
#include "kirune/render/book/illustrations.h"
#include "kirune/render/book/structure.h"
#include "kirune/render/node_html.h"

namespace kirune::render::book {

// How a target writes its parts.
struct PartStyle {
  Markup markup = Markup::html;
  ImageLinks images = ImageLinks::data_url;
  // 0: a part is never split (the body and the colophon are one part each).
  // Otherwise parts also end at top-level headings and page breaks, and at
  // the first place they may after this many bytes.
  std::size_t part_size = 0;
  // Deeper containers are not written as elements of their own, so a part
  // that reopens the containers around it stays small.
  std::size_t max_container_depth = static_cast<std::size_t>(-1);
};

// Where the parts go. The writer appends to `buffer`, which the sink owns.
class PartSink {
 public:
  virtual ~PartSink() = default;
  // Called between items; `buffer` holds the part's text not yet handed on.
  // A sink that streams may take it (and leave the buffer empty); one that
  // needs whole parts leaves it.
  virtual void flush(std::string& /*buffer*/) {}
  // The part ends: `buffer` holds the rest of it. The sink takes it; what it
  // leaves in the buffer comes before the next part. A sink whose target
  // splits parts leaves it empty.
  virtual void end_part(bool colophon, std::string& buffer) = 0;
  // The colophon's part begins.
  virtual void begin_colophon(std::string& /*buffer*/) {}
  // The part being written is a centred page (of a target that splits).
  virtual void centred() {}
};

struct PartsOptions {
  PartStyle style;
  bool keep_notes = false;
};

// Writes the body of `doc` into `sink`, a part at a time. Headings are
// contents_headings(), numbered from 0 in order; each one's part is the
// count of parts ended before it.
class PartWriter final : public BookEvents, private BodyHooks {
 public:
  PartWriter(const parse::ParsedDocument& doc, const TextStructure& structure, const PartsOptions& options,
             Illustrations& illustrations, PartSink& sink, std::string& buffer);

  // The next line; false when the text is done and the last part ended.
  bool step();
  void run() {
    while (step()) {
    }
  }

  const std::vector<BookHeading>& headings() const { return headings_; }
  std::size_t parts() const { return parts_; }

  // BookEvents
  void line_start() override;
  void skip_line() override { resolve_line_break(true); }
  void colophon() override;
  void heading_begin() override;
  void heading_content(Items items, std::size_t b, std::size_t e, bool first_line) override;
  void heading_end(const parse::HeadingRecord& heading) override;
  void body(Items items, std::size_t b, std::size_t e) override;
  void line_end() override;

 private:
  struct LineMark {
    enum Kind : std::uint8_t { none, align_end, align_end_tail, indent };
    Kind kind = none;
    unsigned amount = 0;
    std::size_t at = 0;  // the item holding the mark
  };

  void open_paragraph() { paragraphs_.open_paragraph(out_); }
  void close_paragraph() {
    paragraphs_.close_paragraph(out_);
    line_block_ = false;
  }
  void resolve_line_break(bool ends_paragraph, bool next_is_block = false);
  LineMark line_mark(Items items, std::size_t b, std::size_t e) const;
  void write_marked_line(Items items, std::size_t b, std::size_t e, const LineMark& mark);
  void amount_class(std::string_view prefix, unsigned amount);
  bool splits() const { return style_.part_size > 0 && !colophon_; }
  bool part_has_content() const { return out_.size() > reopened_size_; }
  bool may_split() const;
  void split_part();
  void split_if_full();
  void finish_part();
  void write_items(Items items, std::size_t b, std::size_t e);
  void text_run(std::uint32_t start, std::uint32_t end);
  void inline_item(const LineItem& it);
  void new_page();
  // Hands the sink what it takes of the buffer.
  void flush();
  void end_part(bool colophon);
  // The contents' index of the heading whose record starts at `from`.
  std::size_t heading_index(std::uint32_t from);
  bool consumed(std::uint32_t offset) const;
  void open_span(unsigned level);
  void close_span();
  void span_edges(std::uint32_t pos);

  // BodyHooks
  std::string heading_anchor(std::uint32_t at) override;
  bool page_break(const syntax::NodeRef& node) override;
  void centred_page() override;
  void illustration(const syntax::NodeRef& node, bool figure, std::string& out) override;

  std::string_view text_;
  const TextStructure& structure_;
  const PartStyle style_;
  Illustrations& illustrations_;
  PartSink& sink_;
  BookWalk walk_;
  bool finished_ = false;

  std::string& out_;  // the part being written
  std::size_t reopened_size_ = 0;
  BodyWriter body_;
  Paragraphs& paragraphs_ = body_.paragraphs();
  bool pending_break_ = false;
  bool colophon_ = false;
  bool line_open_ = false;   // a line's <span class="kirune-line"> is open
  bool line_block_ = false;  // the paragraph's last line written was such a block
  std::size_t parts_ = 0;                // parts ended

  std::string heading_html_;
  std::vector<BookHeading> headings_;

  std::size_t next_record_ = 0;  // structure_.headings not yet met by a body line
  std::vector<const parse::HeadingRecord*> spans_;  // the headings within the line
  std::vector<std::uint32_t> consumed_;             // where their pairs' marks stand, sorted
  std::size_t next_heading_ = 0;  // headings_ not yet written
  std::size_t next_span_ = 0;
  bool span_open_ = false;
  std::size_t span_floor_ = 0;

  bool repetition_marks_ = false;  // the wider vocabulary's
};

}  // namespace kirune::render::book
