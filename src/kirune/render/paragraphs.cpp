// Paragraph rules. Where a paragraph opens and closes, and the vocabulary's
// inline elements that end with it; the writers say what stands in it.
#include "kirune/render/paragraphs.h"

namespace kirune::render {

// Dropping the floor to 0 lets the loop end elements below a raised floor too. Each ends with its
// own warichu spans, so the spans left for close_warichu stand outside every element.
void Paragraphs::close_paragraph(std::string& out) {
  floor_ = 0;
  while (!inline_.empty()) end_inline(nullptr, out);
  close_warichu(warichu_open_, out);
  out.append("</p>\n");
  paragraph_ = false;
}

void Paragraphs::before_block(std::string& out) {
  if (paragraph_) {
    close_paragraph(out);
  } else if (block_gap_) {
    out.push_back('\n');
  }
}

void Paragraphs::line_break(bool ends_paragraph, std::string& out) {
  if (ends_paragraph) {
    if (paragraph_) end_paragraph(out);
  } else if (paragraph_) {
    out.append("<br />\n");
  }
}

void Paragraphs::end_paragraph(std::string& out) {
  close_paragraph(out);
  block_gap_ = false;
}

void Paragraphs::open_inline(const syntax::VocabularyMark& mark, std::string& out, bool line, std::string_view id) {
  if (line) {
    // The copy is written in Open shape whatever the shape of `mark`; end_inline does the same, so
    // both tags come from the same form.
    syntax::VocabularyMark open = mark;
    open.shape = syntax::Shape::Open;
    vocabulary_open(open, out, markup_, id);
    ++line_elements_;
  } else {
    vocabulary_open(mark, out, markup_, id);
  }
  inline_.push_back({&mark, warichu_open_, line});
  ++inline_count_[static_cast<std::size_t>(mark.family) % inline_count_.size()];
}

void Paragraphs::close_inline(const syntax::VocabularyMark& close, std::string& out) {
  // Counts include elements below the floor, so this can pass with no match above it; the loop
  // then ends everything down to the floor.
  if (inline_count_[static_cast<std::size_t>(close.family) % inline_count_.size()] == 0) return;
  while (inline_.size() > floor_) {
    const OpenInline top = inline_.back();
    // A line element never matches, even in the same family, but is ended when passed over.
    const bool match = top.mark->family == close.family && !top.line;
    end_inline(match ? &close : nullptr, out);
    if (match) return;
  }
}

void Paragraphs::end_inline(const syntax::VocabularyMark* close, std::string& out) {
  const OpenInline top = inline_.back();
  inline_.pop_back();
  --inline_count_[static_cast<std::size_t>(top.mark->family) % inline_count_.size()];
  if (top.line) --line_elements_;
  // Spans opened inside the element must close before it: started at level 1 with 3 now open, two
  // close and one stays.
  while (warichu_open_ > top.warichu_level) {
    out.append("</span>");
    --warichu_open_;
  }
  syntax::VocabularyMark open = *top.mark;
  open.shape = syntax::Shape::Open;
  vocabulary_close(open, close, out, markup_);
}

void Paragraphs::close_inline_from(unsigned level, std::string& out) {
  while (inline_.size() > floor_ && inline_.back().warichu_level >= level) end_inline(nullptr, out);
}

// With A, line element B, then C open above the floor, C and B end and A stays.
void Paragraphs::end_line(std::string& out) {
  while (line_elements_ > 0 && inline_.size() > floor_) end_inline(nullptr, out);
}

void Paragraphs::end_inline_to_floor(std::string& out) {
  while (inline_.size() > floor_) end_inline(nullptr, out);
}

}  // namespace kirune::render
