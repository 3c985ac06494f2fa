#pragma once
// The paragraph rules the HTML fragment and the reading outputs share.
//
// Inline content opens a paragraph; a block element ends it. A line break
// inside a paragraph is <br />, an empty line ends the paragraph. Between two
// block elements, and between a block element and the paragraph after it,
// stands one line feed.
#include <string>
#include <string_view>

#include "kirune/render/node_html.h"

namespace kirune::render {

class Paragraphs {
 public:
  bool open() const { return paragraph_; }
  // Warichu spans opened by inline annotations in the open paragraph; the
  // paragraph closes them.
  unsigned& warichu() { return warichu_open_; }
  unsigned warichu() const { return warichu_open_; }

  // Opens a paragraph with `tag` unless one is open.
  void open_paragraph(std::string& out, std::string_view tag = "<p>") {
    if (paragraph_) return;
    if (block_gap_) out.push_back('\n');
    out.append(tag);
    block_gap_ = false;
    paragraph_ = true;
  }

  // Closes the open paragraph and the warichu spans open in it.
  void close_paragraph(std::string& out);

  // Before a block element: ends the paragraph, or keeps one line feed after
  // the previous block element.
  void before_block(std::string& out);

  // After a block element.
  void after_block() {
    block_gap_ = true;
    paragraph_ = false;
  }

  // A line break of the source. An empty line (`ends_paragraph`) closes the
  // paragraph; inside a paragraph any other is <br />.
  void line_break(bool ends_paragraph, std::string& out);

  // Closes the open paragraph with no line feed owed after it.
  void end_paragraph(std::string& out);

  // Forgets everything: the start of a new document or part.
  void reset() { *this = Paragraphs(); }

 private:
  bool paragraph_ = false;
  bool block_gap_ = false;
  unsigned warichu_open_ = 0;
};

}  // namespace kirune::render
