#pragma once
// The reading outputs' view of a parse: the normalized text as the lines of
// the source, one line at a time, and the plain text of nodes.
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
#include "kirune/parse/sentinel_walk.h"
#include "kirune/syntax/plain_words.h"

namespace kirune::parse {

inline constexpr std::uint32_t kNoOffset = 0xFFFFFFFFu;

struct LineItem {
  enum class Kind : std::uint8_t { Text, Inline, Block, ContainerOpen, ContainerClose };
  Kind kind = Kind::Text;
  std::uint32_t start = 0;  // Text: the run [start, end); otherwise the sentinel
  std::uint32_t end = 0;
  const RegistryEntry* entry = nullptr;  // all but Text

  bool is_block_like() const { return kind != Kind::Text && kind != Kind::Inline; }
};

// A block leaf or a container boundary (U+E002–U+E004) starts at text[i].
bool is_block_sentinel_at(std::string_view text, std::size_t i);
// A run of nothing but white space.
bool is_blank_run(std::string_view text, const LineItem& item);
// White space or a single-line indent, which a heading line may carry in
// front of its words.
bool is_lead_filler(std::string_view text, const LineItem& item);

// What the line walk stops at: line feeds and sentinels.
struct LineStops {
  std::size_t operator()(std::string_view text, std::size_t from) const;
};

// The source's lines from the top, one at a time, from one walk over the
// normalized text. Only the line being read is held.
class LineCursor {
 public:
  explicit LineCursor(const ParsedDocument& doc);

  // The next line: its items replace `items`, `start` is where it begins in
  // the normalized text. False after the last line. There is at least one;
  // a text ending in a line feed ends with an empty line.
  bool next(std::vector<LineItem>& items, std::uint32_t& start);

  // The walk's calls.
  void text(std::string_view run);
  void stop(char, std::size_t i);
  void sentinel(const RegistryEntry* entry);

 private:
  std::string_view text_;
  NormalizedWalk<LineStops> walk_;
  std::vector<LineItem>* items_ = nullptr;  // the line being read
  std::uint32_t line_start_ = 0;
  std::uint32_t next_start_ = 0;  // set when a line feed ends the line
  bool line_ended_ = false;
  bool done_ = false;
  std::size_t pos_ = 0;            // where the next run, stop or sentinel starts
  int padding_after_ = 0;          // line feeds after a block item still to drop
  std::size_t next_padding_ = 0;   // where the next of them stands
};

// ---------------------------------------------------------------------------
// Plain text of items, for plain-text output, labels and metadata.

using syntax::RubyText;
using syntax::append_plain;

// The plain text of items.
void append_plain(std::string_view normalized, std::span<const LineItem> items, RubyText ruby, std::string& out);

}  // namespace kirune::parse
