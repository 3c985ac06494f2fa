#pragma once
// The structure of a real-style text, found once after the parse on the
// source's lines: the front lines (title, author, further short lines), the
// symbol-explanation block, the colophon, and the heading records
// (parse/headings). The findings, the page, the EPUB and the plain text all
// read this one record.
#include <cstdint>
#include <vector>

#include "kirune/parse/document.h"
#include "kirune/parse/headings.h"
#include "kirune/parse/lines.h"

namespace kirune::parse {

// Offsets are line starts in the normalized text; kNoOffset where a part is
// absent.

struct TextStructure {
  // The first lines, before the first blank line: the title, then the
  // author, then any further short lines. Empty when the text does not begin
  // that way.
  std::vector<std::uint32_t> front_lines;
  std::uint32_t front_end = 0;     // first line after the front lines and the blank lines after them
  std::uint32_t notes_start = kNoOffset;  // the first ruler line of the symbol-explanation block
  std::uint32_t notes_end = kNoOffset;    // first line after its second ruler line and the blank lines after it
  std::uint32_t colophon_start = kNoOffset;  // a line starting 底本：
  // The source nodes of the symbol-explanation block: doc.source_nodes
  // [notes_first_node, notes_end_node).
  std::uint32_t notes_first_node = 0;
  std::uint32_t notes_end_node = 0;

  // The parse's heading records, in text order.
  std::vector<parse::HeadingRecord> headings;
  // The smallest level of the headings without a style (1 to 3), or 0 for none.
  unsigned top_level = 0;

  bool in_notes(std::uint32_t line_start) const {
    return notes_start != kNoOffset && line_start >= notes_start && (notes_end == kNoOffset || line_start < notes_end);
  }
};

// The document's structure, found on the first call and kept with the
// document for every later one. Reads the lines from the top only as far as
// the front matter reaches.
const TextStructure& find_structure(const ParsedDocument& doc);

}  // namespace kirune::parse
