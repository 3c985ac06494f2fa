#pragma once
// The paragraph rules the HTML fragment and the reading outputs share.
//
// Inline content opens a paragraph; a block element ends it. A line break
// inside a paragraph is <br />, an empty line ends the paragraph. Between two
// block elements, and between a block element and the paragraph after it,
// stands one line feed.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/render/node_html.h"

namespace kirune::render {

class Paragraphs {
 public:
  explicit Paragraphs(Markup markup = Markup::html) : markup_(markup) {}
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
  void reset() { *this = Paragraphs(markup_); }

  // --- the wider vocabulary's inline elements (lenient documents) ---------------
  // Open in the paragraph, innermost last; each ends once (by its close, by
  // a close of one outside it, by its line, or with the paragraph), so they
  // cost linear time on any input. `mark` must outlive the paragraph.

  // Opens the element of an Open mark; with `line`, it ends with its line
  // (a one-line hanging indent) instead of a close.
  // `id` goes on the element (a heading's anchor).
  void open_inline(const syntax::VocabularyMark& mark, std::string& out, bool line = false,
                   std::string_view id = {});
  // The innermost open element of the close's family, and every element
  // opened inside it, end here; a close with none open above the floor
  // writes nothing (and ends the elements above the floor it passed).
  void close_inline(const syntax::VocabularyMark& close, std::string& out);
  // Ends the elements opened while at least `level` warichu spans were open.
  void close_inline_from(unsigned level, std::string& out);
  // Ends the elements that end with their line.
  void end_line(std::string& out);
  // Ends every element above the floor.
  void end_inline_to_floor(std::string& out);
  std::size_t inline_open() const { return inline_.size(); }
  // An element of the writer's own (a heading span, a line) starts: the
  // vocabulary's elements opened before it stay open across it, those
  // opened in it end before it does. Returns the floor to restore.
  std::size_t raise_floor() {
    const std::size_t old = floor_;
    floor_ = inline_.size();
    return old;
  }
  void restore_floor(std::size_t old, std::string& out) {
    end_inline_to_floor(out);
    floor_ = old;
  }

 private:
  struct OpenInline {
    const syntax::VocabularyMark* mark;
    unsigned warichu_level;  // warichu spans open when it started
    bool line;               // ends with its line
  };
  void end_inline(const syntax::VocabularyMark* close, std::string& out);

  Markup markup_;
  bool paragraph_ = false;
  bool block_gap_ = false;
  unsigned warichu_open_ = 0;
  std::vector<OpenInline> inline_;
  std::array<std::uint32_t, syntax::kFamilyCount> inline_count_{};
  std::uint32_t line_elements_ = 0;
  std::size_t floor_ = 0;
};

}  // namespace kirune::render
