// Paragraph rules. Where a paragraph opens and closes; the writers say what
// stands in it.
#include "kirune/render/paragraphs.h"

namespace kirune::render {

void Paragraphs::close_paragraph(std::string& out) {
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

}  // namespace kirune::render
