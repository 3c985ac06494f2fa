#pragma once
// A text read as a book: its title page, the walk that hands each line to a
// writer by the role it has in the book, and the contents. Where the front
// matter, the symbol-explanation block, the colophon and the headings stand
// is the parse's record (parse/structure); everything here reads nodes and
// lines.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/parse/document.h"
#include "kirune/parse/headings.h"
#include "kirune/parse/structure.h"
#include "kirune/render/line_view.h"
#include "kirune/render/node_html.h"
#include "kirune/scan/lines.h"

namespace kirune::render::book {

using Items = std::span<const LineItem>;
using parse::find_structure;
using parse::is_lead_filler;
using parse::TextStructure;

// ---------------------------------------------------------------------------
// The title page.

// Items [b, e) as inline HTML (a title line, a heading): heading marks,
// hints and indents write nothing; with `trim`, white space at both ends is
// left out. Warichu spans opened are counted in `warichu`.
void append_inline_items(std::string_view text, Items items, std::size_t b, std::size_t e, bool trim, Markup markup,
                         unsigned& warichu, std::string& out);

struct FrontMatter {
  std::string title;   // plain text: the option, else the first line; empty when neither
  std::string author;  // plain text: the option, else the second line
  std::vector<std::string> lines;  // HTML of the title, author and further first lines
};

// The front lines as `markup` writes them; `title` and `author` replace the
// first two when not empty.
FrontMatter read_front_matter(const parse::ParsedDocument& doc, const TextStructure& structure, Markup markup,
                              const std::string& title, const std::string& author);

// A <section> with the title, author and further first lines; nothing
// without a title. `attributes` go into the section's start tag.
void append_title_page(const FrontMatter& front, std::string_view attributes, std::string& out);

// ---------------------------------------------------------------------------
// The body of the book, line by line, by role.

// What a writer of the body is told. A heading comes as heading_begin, one
// heading_content per line of it, then heading_end when it has a level
// and a label.
class BookEvents {
 public:
  virtual ~BookEvents() = default;
  virtual void line_start() {}
  // A line of the symbol-explanation block, which is left out.
  virtual void skip_line() {}
  // The colophon begins: the rest of the text is its part.
  virtual void colophon() {}
  virtual void heading_begin() {}
  virtual void heading_content(Items, std::size_t /*b*/, std::size_t /*e*/, bool /*first_line*/) {}
  virtual void heading_end(const parse::HeadingRecord& heading) = 0;
  // Items [b, e) of a line that is no heading.
  virtual void body(Items, std::size_t /*b*/, std::size_t /*e*/) {}
  // The line is done; a line break follows it.
  virtual void line_end() {}
};

// Walks the lines after the front matter, one a step.
class BookWalk {
 public:
  BookWalk(const parse::ParsedDocument& doc, const TextStructure& structure, bool keep_notes);

  // One line to `events`; false once the text is done (after the last
  // line, and a heading still open at the end, went out).
  bool step(BookEvents& events);

 private:
  void line(BookEvents& events, Items items, std::uint32_t start);
  // The next heading of a line or a block at or after `from`, or nullptr.
  const parse::HeadingRecord* next_heading(std::uint32_t from);
  void collect_line(BookEvents& events, Items items);
  void end_collecting(BookEvents& events);
  void normal_line(BookEvents& events, Items items, std::size_t b, std::size_t e);
  bool has_words(Items items, std::size_t b, std::size_t e) const;

  std::string_view text_;
  const TextStructure& structure_;
  bool keep_notes_;
  LineCursor cursor_;
  std::vector<LineItem> items_;
  bool done_ = false;

  std::size_t next_heading_ = 0;
  const parse::HeadingRecord* collecting_ = nullptr;  // the block heading whose lines are read
  std::size_t collect_lines_ = 0;
};

// ---------------------------------------------------------------------------
// Contents.

struct ContentsEntry {
  unsigned level = 1;  // 1 is the outermost list
  std::string href;
  std::string label;   // plain text
};

// <ol> lists nested by level: a deeper entry opens a list inside the entry
// before it. Each <li> holds <a href="…">label</a>.
void append_contents_list(std::span<const ContentsEntry> entries, Markup markup, std::string& out);

// A heading of the book, as the contents list it.
struct BookHeading {
  unsigned level = 1;  // 1 大見出し, 2 中見出し, 3 小見出し
  std::string label;   // plain text
  std::size_t part = 0;
  std::uint32_t from = 0;  // the record's
};

// The headings the contents list: the records that are no part of a line,
// except those in lines the book leaves out (the symbol-explanation block
// without `keep_notes`).
std::vector<BookHeading> contents_headings(const TextStructure& structure, bool keep_notes);

// "kirune-heading-N" for the heading at `index` (from 0).
std::string heading_id(std::size_t index);

}  // namespace kirune::render::book
