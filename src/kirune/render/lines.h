#pragma once
// The reading outputs' view of a parse: the normalized text as the lines of
// the source, and the parts of a real-style text found on them (title and
// author lines, the symbol-explanation block, the colophon, headings).
//
// A block leaf or container boundary stands in the normalized text between
// two line feeds on each side. Those four are not line breaks of the source:
// the line reader drops them, so `［＃改ページ］` on a line of its own reads
// as one line holding one block item, as it was written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/parse/document.h"

namespace kirune::render {

inline constexpr std::uint32_t kNoOffset = 0xFFFFFFFFu;

struct LineItem {
  enum class Kind : std::uint8_t { Text, Inline, Block, ContainerOpen, ContainerClose };
  Kind kind = Kind::Text;
  std::uint32_t start = 0;  // Text: the run [start, end); otherwise the sentinel
  std::uint32_t end = 0;
  const parse::RegistryEntry* entry = nullptr;  // all but Text

  bool is_block_like() const { return kind != Kind::Text && kind != Kind::Inline; }
};

// The source's lines in order, each as its items. One pass over the text;
// registry entries are looked up in order.
class LineReader {
 public:
  explicit LineReader(const parse::ParsedDocument& doc);

  // Fills `items` with the next line and `start` with the offset where it
  // begins; false after the last line. A text ending in a line feed ends
  // with an empty line.
  bool next(std::vector<LineItem>& items, std::uint32_t& start);

 private:
  const parse::RegistryEntry* lookup(std::uint32_t offset);

  const parse::ParsedDocument& doc_;
  std::string_view text_;
  std::size_t pos_ = 0;
  bool done_ = false;
  std::size_t next_slot_;
};

bool is_block_sentinel_at(std::string_view text, std::size_t i);

// ---------------------------------------------------------------------------
// Plain text of items, for plain-text output, labels and metadata.

enum class RubyForm : std::uint8_t { base, paren };

// The words an inline node stands for: a ruby's base (and its reading in
// （…） with RubyForm::paren), emphasis and vertical-in-horizontal text when
// their target stood right in front, gaiji as their characters or 〓, warichu
// markers as （ and ）; nothing for the other kinds.
void append_plain(const syntax::NodeRef& node, RubyForm ruby, std::string& out);

// The plain text of items [begin, end) of a line.
void append_plain(std::string_view normalized, const std::vector<LineItem>& items, std::size_t begin,
                  std::size_t end, RubyForm ruby, std::string& out);

// ---------------------------------------------------------------------------
// Heading forms that the parse keeps as generic annotations.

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
};

TextStructure find_structure(const parse::ParsedDocument& doc);

}  // namespace kirune::render
