// Parts of a book. Lines by role in; parts of HTML out, with the headings
// and the part each stands in.
#include "kirune/render/book/parts.h"

#include <algorithm>
#include <array>

#include "kirune/core/sentinel.h"

namespace kirune::render::book {
namespace {

using syntax::NodeKind;
using Kind = LineItem::Kind;

constexpr std::array<std::string_view, 4> kLevelNames = {"", "large", "medium", "small"};

// Where a target that never splits its parts cuts a long run of text, so
// that a streaming sink gets it in pieces.
constexpr std::uint32_t kStreamPiece = 64 * 1024;

bool is_vocabulary_block(const LineItem& it);

bool has_block_item(Items items, std::size_t b, std::size_t e) {
  for (std::size_t k = b; k < e; ++k) {
    if (items[k].is_block_like() || is_vocabulary_block(items[k])) return true;
  }
  return false;
}

// A mark of the wider vocabulary that is written as a block: a block's
// either end, or a centred page.
bool is_vocabulary_block(const LineItem& it) {
  if (it.kind != Kind::Inline || it.entry->node.kind != NodeKind::annotation) return false;
  const syntax::VocabularyMark& m = it.entry->node.as<syntax::AnnotationNode>().mark;
  if (m.family == syntax::Family::None || (m.family == syntax::Family::Heading && m.variant == 0)) return false;
  return m.shape == syntax::Shape::BlockOpen || m.shape == syntax::Shape::BlockClose || is_block_mark(m);
}

}  // namespace

PartWriter::PartWriter(const parse::ParsedDocument& doc, const TextStructure& structure, const PartsOptions& options,
                       Illustrations& illustrations, PartSink& sink, std::string& buffer)
    : text_(doc.normalized), structure_(structure), style_(options.style), illustrations_(illustrations), sink_(sink),
      walk_(doc, structure, options.keep_notes), out_(buffer),
      body_(buffer,
            BodyPolicy{options.style.markup, true, options.style.part_size > 0, options.style.max_container_depth},
            *this),
      headings_(contents_headings(structure, options.keep_notes)),
      repetition_marks_(writes_repetition_marks(doc.normalized, doc.leniency.wider_vocabulary)) {}

bool PartWriter::step() {
  if (finished_) return false;
  if (walk_.step(*this)) return true;
  finish_part();
  finished_ = true;
  return false;
}

// ---- paragraphs ----

// A line break of the source between the last line written and the next.
// Inside a paragraph, next to a line that is a block of its own, it is only
// a line feed.
void PartWriter::resolve_line_break(bool ends_paragraph, bool next_is_block) {
  if (!pending_break_) return;
  pending_break_ = false;
  if (!ends_paragraph && paragraphs_.open() && (line_block_ || next_is_block)) {
    out_.push_back('\n');
    return;
  }
  paragraphs_.line_break(ends_paragraph, out_);
  if (!paragraphs_.open()) line_block_ = false;
}

// ---- parts ----

bool PartWriter::may_split() const {
  return splits() && paragraphs_.warichu() == 0 && paragraphs_.inline_open() == 0 && !span_open_ && !line_open_ &&
         part_has_content();
}

void PartWriter::flush() {
  const std::size_t before = out_.size();
  sink_.flush(out_);
  if (out_.size() < before) body_.taken(before - out_.size());
}

void PartWriter::end_part(bool colophon) {
  const std::size_t before = out_.size();
  sink_.end_part(colophon, out_);
  if (out_.size() < before) body_.taken(before - out_.size());
  ++parts_;
}

// Ends the part here and starts the next inside the same containers.
void PartWriter::split_part() {
  if (paragraphs_.open()) close_paragraph();
  line_block_ = false;
  body_.close_containers();
  end_part(false);
  paragraphs_.reset();
  body_.reopen_containers();
  reopened_size_ = out_.size();
}

void PartWriter::split_if_full() {
  if (out_.size() >= style_.part_size && may_split()) split_part();
}

void PartWriter::finish_part() {
  resolve_line_break(true);
  if (paragraphs_.open()) close_paragraph();
  body_.end_containers();
  end_part(colophon_);
  paragraphs_.reset();
  line_block_ = false;
  reopened_size_ = 0;
}

void PartWriter::line_end() {
  paragraphs_.end_line(out_);
  pending_break_ = true;
}

void PartWriter::colophon() {
  if (colophon_) return;
  finish_part();
  colophon_ = true;
  sink_.begin_colophon(out_);
}

// ---- lines ----

void PartWriter::line_start() {
  if (pending_break_ && splits() && out_.size() >= style_.part_size && may_split()) {
    resolve_line_break(true);
    split_part();
  }
  flush();
}

void PartWriter::heading_begin() {
  resolve_line_break(true);
  heading_html_.clear();
}

void PartWriter::heading_content(Items items, std::size_t b, std::size_t e, bool first_line) {
  if (!first_line) heading_html_.append("<br />");
  std::size_t first = b;
  while (first < e && is_lead_filler(text_, items[first])) ++first;
  unsigned warichu = 0;
  append_inline_items(text_, items, first, e, true, style_.markup, warichu, heading_html_);
  close_warichu(warichu, heading_html_);
}

std::size_t PartWriter::heading_index(std::uint32_t from) {
  while (next_heading_ < headings_.size() && headings_[next_heading_].from < from) ++next_heading_;
  return next_heading_ < headings_.size() && headings_[next_heading_].from == from ? next_heading_++ : headings_.size();
}

void PartWriter::heading_end(const parse::HeadingRecord& heading) {
  const unsigned level = heading.level;
  if (splits() && level == structure_.top_level && may_split()) split_part();
  const std::size_t index = heading_index(heading.from);
  paragraphs_.before_block(out_);
  const char digit = static_cast<char>('1' + level);
  out_.append("<h");
  out_.push_back(digit);
  out_.append(" class=\"kirune-heading kirune-heading-");
  out_.append(kLevelNames[level]);
  out_.append("\" id=\"");
  out_.append(heading_id(index));
  out_.append("\">");
  out_.append(heading_html_);
  out_.append("</h");
  out_.push_back(digit);
  out_.push_back('>');
  paragraphs_.after_block();
  if (index < headings_.size()) headings_[index].part = parts_;
}

void PartWriter::body(Items items, std::size_t b, std::size_t e) {
  // A block of the vocabulary on the line ends the paragraph before it, as
  // in the fragment; a block's close with no block open is dropped there
  // and leaves the line break before it.
  bool vocabulary_block = b < e && is_vocabulary_block(items[b]);
  if (vocabulary_block && !body_.containers_open() &&
      items[b].entry->node.as<syntax::AnnotationNode>().mark.shape == syntax::Shape::BlockClose) {
    vocabulary_block = false;
  }
  const bool ends_paragraph = b == e || items[b].is_block_like() || vocabulary_block;
  // The headings within the line.
  spans_.clear();
  const std::vector<parse::HeadingRecord>& all = structure_.headings;
  if (b < e) {
    while (next_record_ < all.size() && all[next_record_].from < items[b].start) ++next_record_;
    for (; next_record_ < all.size() && all[next_record_].from < items[e - 1].end; ++next_record_) {
      if (all[next_record_].within_line) spans_.push_back(&all[next_record_]);
    }
  }
  // Where the pairs' own marks stand, sorted, so that each item asks once.
  consumed_.clear();
  for (const parse::HeadingRecord* h : spans_) {
    if (h->shape != parse::HeadingShape::pair) continue;
    if (h->from >= core::kSentinelLength) consumed_.push_back(static_cast<std::uint32_t>(h->from - core::kSentinelLength));
    consumed_.push_back(h->to);
  }
  std::sort(consumed_.begin(), consumed_.end());
  const LineMark mark = line_mark(items, b, e);
  resolve_line_break(ends_paragraph, mark.kind != LineMark::none);
  if (mark.kind == LineMark::none) {
    write_items(items, b, e);
    line_block_ = false;
    return;
  }
  write_marked_line(items, b, e, mark);
}

// ---- a line that is a block of its own ----

// An end alignment anywhere in the line (the first one), else a single-line
// indent as its first item. A line with a block item, or one that begins
// inside a warichu, is written as the fragment writes it.
PartWriter::LineMark PartWriter::line_mark(Items items, std::size_t b, std::size_t e) const {
  LineMark mark;
  if (b == e || paragraphs_.warichu() > 0 || has_block_item(items, b, e)) return mark;
  for (std::size_t k = b; k < e; ++k) {
    if (items[k].kind == Kind::Inline && items[k].entry->node.kind == NodeKind::align_end) {
      mark.amount = items[k].entry->node.amount;
      mark.at = k;
      // With words on both sides of the mark, those after it go to the end
      // (a heading span may not cross into them); else the whole line.
      bool before = false;
      for (std::size_t j = b; j < k && !before; ++j) before = !is_lead_filler(text_, items[j]);
      bool after = false;
      for (std::size_t j = k + 1; j < e && !after; ++j) after = !is_blank_run(text_, items[j]);
      mark.kind = before && after && spans_.empty() ? LineMark::align_end_tail : LineMark::align_end;
      return mark;
    }
  }
  if (items[b].kind == Kind::Inline && items[b].entry->node.kind == NodeKind::indent) {
    mark.kind = LineMark::indent;
    mark.amount = items[b].entry->node.amount;
    mark.at = b;
  }
  return mark;
}

void PartWriter::amount_class(std::string_view prefix, unsigned amount) {
  if (amount == 0) return;
  out_.push_back(' ');
  out_.append(prefix);
  out_.append(std::to_string(amount));
}

// <span class="kirune-line …"> around the line, shown as a block: end
// alignment of the whole line, or of the words after the mark (a float at
// the line's end), or an indent of the whole line in place of the fragment's
// indent space.
void PartWriter::write_marked_line(Items items, std::size_t b, std::size_t e, const LineMark& mark) {
  open_paragraph();
  out_.append("<span class=\"kirune-line");
  if (mark.kind == LineMark::align_end) {
    out_.append(" kirune-line-align-end");
    amount_class("kirune-line-align-end-", mark.amount);
    out_.append("\" data-offset=\"");
    out_.append(std::to_string(mark.amount));
  } else if (mark.kind == LineMark::indent) {
    out_.append(" kirune-line-indent");
    amount_class("kirune-line-indent-", mark.amount);
    out_.append("\" data-amount=\"");
    out_.append(std::to_string(mark.amount));
  }
  out_.append("\">");
  line_open_ = true;
  const std::size_t floor = paragraphs_.raise_floor();
  if (mark.kind == LineMark::align_end_tail) {
    write_items(items, b, mark.at + 1);
    paragraphs_.end_inline_to_floor(out_);
    close_warichu(paragraphs_.warichu(), out_);
    out_.append("<span class=\"kirune-align-end-tail");
    amount_class("kirune-align-end-tail-", mark.amount);
    out_.append("\">");
    write_items(items, mark.at + 1, e);
    paragraphs_.end_inline_to_floor(out_);
    close_warichu(paragraphs_.warichu(), out_);
    out_.append("</span>");
  } else {
    write_items(items, mark.kind == LineMark::indent ? b + 1 : b, e);
    paragraphs_.end_inline_to_floor(out_);
    close_warichu(paragraphs_.warichu(), out_);
  }
  paragraphs_.restore_floor(floor, out_);
  out_.append("</span>");
  line_open_ = false;
  line_block_ = true;
}

// ---- items ----

void PartWriter::open_span(unsigned level) {
  open_paragraph();
  out_.append("<span class=\"kirune-heading kirune-heading-");
  out_.append(kLevelNames[level]);
  out_.append("\">");
  span_open_ = true;
  span_floor_ = paragraphs_.raise_floor();
}

void PartWriter::close_span() {
  paragraphs_.restore_floor(span_floor_, out_);
  out_.append("</span>");
  span_open_ = false;
  ++next_span_;
}

// Opens or closes heading spans at offset `pos`.
void PartWriter::span_edges(std::uint32_t pos) {
  if (span_open_ && spans_[next_span_]->to == pos) close_span();
  if (!span_open_ && next_span_ < spans_.size() && spans_[next_span_]->from == pos) open_span(spans_[next_span_]->level);
}

// A pair's mark at the edge of a heading within the line writes nothing.
bool PartWriter::consumed(std::uint32_t offset) const {
  return std::binary_search(consumed_.begin(), consumed_.end(), offset);
}

void PartWriter::write_items(Items items, std::size_t b, std::size_t e) {
  next_span_ = 0;
  span_open_ = false;
  for (std::size_t k = b; k < e; ++k) {
    const LineItem& it = items[k];
    span_edges(it.start);
    switch (it.kind) {
      case Kind::Text: text_run(it.start, it.end); break;
      case Kind::Inline: inline_item(it); break;
      case Kind::Block:
      case Kind::ContainerOpen:
      case Kind::ContainerClose:
        if (span_open_) close_span();
        body_.item(*it.entry, it.start);
        break;
    }
    split_if_full();
    flush();
  }
  if (span_open_) close_span();
}

void PartWriter::text_run(std::uint32_t start, std::uint32_t end) {
  std::uint32_t pos = start;
  while (pos < end) {
    // The next span edge inside the run.
    std::uint32_t stop = end;
    if (span_open_ && spans_[next_span_]->to > pos && spans_[next_span_]->to < stop) stop = spans_[next_span_]->to;
    if (!span_open_ && next_span_ < spans_.size() && spans_[next_span_]->from > pos && spans_[next_span_]->from < stop) {
      stop = spans_[next_span_]->from;
    }
    // A run longer than what the part has room for is cut at a character
    // boundary, so that the part can end there.
    // A target that streams gets a long run in pieces too.
    {
      const std::size_t room = out_.size() < style_.part_size ? style_.part_size - out_.size() : 0;
      const auto piece = static_cast<std::uint32_t>(splits() ? std::max<std::size_t>(room, 4096) : kStreamPiece);
      if (stop - pos > piece) {
        std::uint32_t cut = pos + piece;
        while (cut > pos && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) --cut;
        // A repetition mark is not cut in two.
        if (repetition_marks_) {
          for (std::string_view head : {std::string_view("／″"), std::string_view("／"), std::string_view("″")}) {
            if (cut - pos > head.size() && text_.substr(pos, cut - pos).ends_with(head)) {
              cut -= static_cast<std::uint32_t>(head.size());
              break;
            }
          }
        }
        if (cut > pos) stop = cut;
      }
    }
    open_paragraph();
    if (repetition_marks_) {
      escape_text_repetition_marks(text_.substr(pos, stop - pos), out_, style_.markup);
    } else {
      escape_text(text_.substr(pos, stop - pos), out_, style_.markup);
    }
    pos = stop;
    if (pos < end) {
      if (out_.size() >= style_.part_size && may_split()) {
        split_part();
        open_paragraph();
      }
      flush();
      span_edges(pos);
    }
  }
}

void PartWriter::inline_item(const LineItem& it) {
  // The hint's words stand in the line; a used mark writes nothing. A hint
  // alone on a line opens no paragraph.
  if (it.entry->node.kind == NodeKind::heading_hint || consumed(it.start)) return;
  // Through item(), so that a block mark the parse made replace an open
  // block ends that block first, as in the fragment.
  body_.item(*it.entry, it.start);
}

// ---- the body writer's hooks ----

// The anchor of the run-in or window heading whose mark stands at `at`.
std::string PartWriter::heading_anchor(std::uint32_t at) {
  const std::size_t index = heading_index(at);
  if (index >= headings_.size()) return {};
  headings_[index].part = parts_;
  return heading_id(index);
}

// A page break, and 改丁 and 改見開き, begin the next part; 改段 stays a
// column break.
bool PartWriter::page_break(const syntax::NodeRef& node) {
  if (!splits() || (node.kind == NodeKind::section_break && node.break_kind == syntax::SectionBreakKind::Dan)) {
    return false;
  }
  new_page();
  return true;
}

// A target that splits its parts gives a centred page a part of its own.
void PartWriter::centred_page() {
  if (!splits()) return;
  if (paragraphs_.open()) close_paragraph();
  if (part_has_content() && paragraphs_.warichu() == 0) split_part();
  sink_.centred();
}

void PartWriter::illustration(const syntax::NodeRef& node, bool figure, std::string& out) {
  const auto& sashie = node.as<syntax::SashieNode>();
  const BookImage* image = illustrations_.find(sashie.file);
  if (figure) {
    append_figure(sashie, image, style_.images, style_.markup, out);
  } else {
    append_illustration(sashie.file, image, style_.images, style_.markup, out);
  }
}

// A page break begins the next part.
void PartWriter::new_page() {
  if (paragraphs_.open()) close_paragraph();
  if (part_has_content() && paragraphs_.warichu() == 0) {
    split_part();
  } else {
    paragraphs_.after_block();
  }
}

}  // namespace kirune::render::book
