#pragma once
// A text read as a book: its front matter (the title and author lines, the
// symbol-explanation block, the colophon) and its headings, found on the
// source's lines, and the walk that hands each line to a writer by the role
// it has in the book.
//
// The three heading forms are found by heading_marker (the heading forms the
// parse records on their annotations) and by the heading hints the parse
// builds; everything here reads nodes and lines.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/parse/document.h"
#include "kirune/render/lines.h"
#include "kirune/render/node_html.h"

namespace kirune::render::book {

using Items = std::span<const LineItem>;

// ---------------------------------------------------------------------------
// Heading marks, as the parse recorded them (AnnotationNode::heading_shape
// and heading_level).

enum class HeadingMark : std::uint8_t {
  none,
  open,          // ［＃大見出し］
  close,         // ［＃大見出し終わり］
  block_open,    // ［＃ここから大見出し］
  block_close,   // ［＃ここで大見出し終わり］
};

struct HeadingMarker {
  HeadingMark mark = HeadingMark::none;
  unsigned level = 0;  // 1 大, 2 中, 3 小
};

HeadingMarker heading_marker(const syntax::NodeRef& node);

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

  // Block headings ［＃ここから…見出し］ … ［＃ここで…見出し終わり］ whose two
  // marks pair up, by the offsets of the marks' sentinels.
  struct BlockHeading {
    std::uint32_t open = 0;
    std::uint32_t close = 0;
    unsigned level = 0;
  };
  std::vector<BlockHeading> block_headings;
  // The smallest heading level the text uses (1 to 3), or 0 for none.
  unsigned top_level = 0;

  bool in_notes(std::uint32_t line_start) const {
    return notes_start != kNoOffset && line_start >= notes_start && (notes_end == kNoOffset || line_start < notes_end);
  }
};

// What a reader needs besides the front lines and the symbol-explanation
// block, which are always found. Each costs a pass over the whole text.
struct StructureParts {
  bool headings = true;  // top_level and block_headings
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
// Headings inside a line: a hint's target found in the words before it, and
// ［＃…見出し］…［＃…見出し終わり］ pairs, as spans of normalized offsets.

struct HeadingSpan {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  unsigned level = 1;
};

class LineHeadingSpans {
 public:
  // The spans of items [b, e), in order and not overlapping.
  void find(std::string_view text, Items items, std::size_t b, std::size_t e);
  const std::vector<HeadingSpan>& spans() const { return spans_; }
  // Whether the mark at `offset` is the edge of a span (and writes nothing).
  bool consumed(std::uint32_t offset) const;

 private:
  bool offset_of(Items items, std::size_t pos, bool is_end, std::uint32_t& out) const;

  std::vector<HeadingSpan> spans_;
  std::vector<std::uint32_t> consumed_;
  std::string words_;
  std::vector<std::size_t> piece_starts_;
  std::vector<std::size_t> piece_items_;
  std::vector<std::size_t> kmp_;
};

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
  virtual void heading_end(unsigned level, const std::string& label) = 0;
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

  std::size_t next_block_ = 0;
  bool collecting_ = false;
  unsigned collect_level_ = 1;
  std::uint32_t collect_close_ = 0;
  std::string collect_label_;
  std::size_t collect_lines_ = 0;
  std::string words_;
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
};

// "kirune-heading-N" for the heading at `index` (from 0).
std::string heading_id(std::size_t index);

// A run-in (同行) or window (窓) heading's mark: an element of the body's
// lines, and a heading of the contents.
bool is_styled_heading(const syntax::NodeRef& node);

// The contents' entries of the run-in and window headings, found in the
// body's lines in order: each opening mark (Open or BlockOpen) begins one,
// labelled with the words up to its close.
class StyledHeadings {
 public:
  // Items [b, e) of a body line. Each opening adds a heading in `part` to
  // `headings` (and its index to `opened`); a close labels the innermost
  // one still open.
  void scan(std::string_view text, Items items, std::size_t b, std::size_t e, std::size_t part,
            std::vector<BookHeading>& headings, std::vector<std::size_t>* opened);
  // The text ended: headings never closed are labelled with what they hold.
  void finish(std::vector<BookHeading>& headings);

 private:
  void label(std::vector<BookHeading>& headings);

  std::vector<std::size_t> open_;  // indices of the headings being labelled, innermost last
  std::string words_;
};

}  // namespace kirune::render::book
