#pragma once
// A text read as a book: its front matter (the title and author lines, the
// symbol-explanation block, the colophon) and its headings, found on the
// source's lines, and the walk that hands each line to a writer by the role
// it has in the book.
//
// The headings are the parse's records (parse/headings); everything here
// reads nodes and lines.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/parse/document.h"
#include "kirune/parse/headings.h"
#include "kirune/parse/lines.h"
#include "kirune/render/node_html.h"

namespace kirune::render {
// The line view lives in parse/, below both the heading record and the
// reading outputs.
using parse::append_plain;
using parse::is_white_space_only;
using parse::kNoOffset;
using parse::LineCursor;
using parse::LineItem;
}  // namespace kirune::render

namespace kirune::render::book {

using Items = std::span<const LineItem>;

// ---------------------------------------------------------------------------
// The parts of a real-style text. Offsets are line starts in the normalized
// text; kNoOffset where a part is absent.

struct TextStructure {
  // The first lines, before the first blank line: the title, then the
  // author, then any further short lines. Empty when the text does not begin
  // that way.
  std::vector<std::uint32_t> front_lines;
  std::uint32_t front_end = 0;     // first line after the front lines and the blank lines after them
  std::uint32_t notes_start = kNoOffset;  // the first ruler line of the symbol-explanation block
  std::uint32_t notes_end = kNoOffset;    // first line after its second ruler line and the blank lines after it
  std::uint32_t colophon_start = kNoOffset;  // a line starting 底本：

  // The parse's heading records, in text order.
  std::vector<parse::HeadingRecord> headings;
  // The smallest level of the headings without a style (1 to 3), or 0 for none.
  unsigned top_level = 0;

  bool in_notes(std::uint32_t line_start) const {
    return notes_start != kNoOffset && line_start >= notes_start && (notes_end == kNoOffset || line_start < notes_end);
  }
};

// What a reader needs besides the front lines and the symbol-explanation
// block, which are always found. Each costs a pass over the whole text.
struct StructureParts {
  bool headings = true;  // headings and top_level
  bool colophon = true;  // colophon_start
};

// Reads the lines from the top only as far as the front matter reaches.
TextStructure find_structure(const parse::ParsedDocument& doc, StructureParts parts = {});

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

// Leading white space and single-line indents, which a heading line may
// carry in front of its words.
bool is_lead_filler(std::string_view text, const LineItem& item);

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
void append_contents_list(std::span<const ContentsEntry> entries, std::string& out);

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
