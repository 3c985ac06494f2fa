#pragma once
// The reading outputs' view of a parse: the normalized text as the lines of
// the source, and the parts of a real-style text found on them (title and
// author lines, the symbol-explanation block, the colophon, headings).
//
// A block leaf or container boundary stands in the normalized text between
// two line feeds on each side. Those four are not line breaks of the source:
// the lines leave them out, so `［＃改ページ］` on a line of its own reads as
// one line holding one block item, as it was written.
#include <cstdint>
#include <span>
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

// The source's lines, each as its items: every item of the text in order
// from one walk over the normalized text, and where each line's items begin.
class Lines {
 public:
  explicit Lines(const parse::ParsedDocument& doc);

  // At least one; a text ending in a line feed ends with an empty line.
  std::size_t size() const { return starts_.size(); }
  std::span<const LineItem> items(std::size_t line) const {
    return std::span<const LineItem>(items_).subspan(first_[line], first_[line + 1] - first_[line]);
  }
  // The offset in the normalized text where the line begins.
  std::uint32_t start(std::size_t line) const { return starts_[line]; }

 private:
  friend class LineSplitter;
  std::vector<LineItem> items_;
  std::vector<std::uint32_t> first_;   // index of each line's first item, then the item count
  std::vector<std::uint32_t> starts_;
};

// ---------------------------------------------------------------------------
// Plain text of items, for plain-text output, labels and metadata.

enum class RubyForm : std::uint8_t { base, paren };

// The words an inline node stands for: a ruby's base (and its reading in
// （…） with RubyForm::paren), emphasis and vertical-in-horizontal text when
// their target stood right in front, gaiji as their characters or 〓, warichu
// markers as （ and ）; nothing for the other kinds.
void append_plain(const syntax::NodeRef& node, RubyForm ruby, std::string& out);

// The plain text of items.
void append_plain(std::string_view normalized, std::span<const LineItem> items, RubyForm ruby, std::string& out);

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

TextStructure find_structure(const parse::ParsedDocument& doc, const Lines& lines);

}  // namespace kirune::render
