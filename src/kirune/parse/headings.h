#pragma once
// The headings of a finished parse: one record per heading, found once, in
// one pass over the lines. Document::headings(), the page's contents, the
// EPUB's navigation and the editor's outline all read this list.
//
// Three forms are headings of a line: a line whose words are the target of
// its heading hint (leading white space, single-line indents and trailing
// white space aside), a line that is one ［＃…見出し］…［＃…見出し終わり］
// pair, and the lines of a ［＃ここから…見出し］ block that pairs up. A hint
// whose target is only part of its line, and a pair inside a line, mark that
// part (within_line). Run-in (同行) and window (窓) headings of the wider
// vocabulary stand in their line.
#include <cstdint>
#include <string>
#include <vector>

#include "kirune/core/span.h"
#include "kirune/parse/document.h"
#include "kirune/syntax/nodes.h"

namespace kirune::parse {

enum class HeadingShape : std::uint8_t {
  line,   // a hint after the line's words (or a part of the line)
  pair,   // ［＃大見出し］…［＃大見出し終わり］
  block,  // ［＃ここから大見出し］ … ［＃ここで大見出し終わり］
};

struct HeadingRecord {
  unsigned level = 1;  // 1 大, 2 中, 3 小
  syntax::HeadingStyle style = syntax::HeadingStyle::Normal;
  HeadingShape shape = HeadingShape::line;
  // Only part of its line: a span in the text, no heading of the contents.
  bool within_line = false;
  // Plain text: rubies by their base, gaiji as their characters (〓 when
  // unresolved); the lines of a block joined by U+3000.
  std::string label;
  // In the sanitized text: from the line's start (a hint) or the first mark
  // to the end of the last mark.
  core::Span span;
  // In the normalized text. A line heading or a pair: its words' items
  // [from, to). A block: its opening mark's and closing mark's sentinels.
  // Within a line: its words, between the pair's marks when a pair. A run-in
  // or window heading: its opening mark's sentinel.
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};

// The headings in text order (of `from`). Linear in the text and the nodes.
std::vector<HeadingRecord> find_headings(const ParsedDocument& doc);

}  // namespace kirune::parse
