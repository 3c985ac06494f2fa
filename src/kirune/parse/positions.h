#pragma once
// Sanitized offsets to the line and column of the caller's source, counted
// as an editor does: from 1, columns in code points, a CRLF one line end, a
// removed byte-order mark not counted. Read from a parse's sanitized text and
// the edits sanitize recorded; nothing is parsed again.
#include <cstdint>
#include <string_view>

#include "kirune/parse/document.h"
#include "kirune/parse/sanitize.h"

namespace kirune::parse {

// Positions are the public Position (kirune/types.h).

// A cursor over a parse's sanitized text, which must outlive it. Asking for offsets in nondecreasing
// order costs one pass over the text in all; an offset before the last one
// starts again from the beginning. Copies are independent cursors (for the
// end of a span, copy the cursor at its start).
class PositionCursor {
 public:
  explicit PositionCursor(const ParsedDocument& doc) : text_(doc.sanitized), edits_(&doc.edits) {}

  Position at(std::uint32_t offset);

 private:
  std::string_view text_;
  const SourceEdits* edits_;
  std::uint32_t offset_ = 0;
  std::uint32_t line_feeds_ = 0;   // LFs in [0, offset_)
  std::uint32_t line_start_ = 0;   // after the last of them
  std::uint32_t column_ = 0;       // source characters in [line_start_, offset_)
  std::size_t inserted_ = 0;       // inserted LFs in [0, offset_)
  std::size_t rewrites_ = 0;       // rewrites that end at or before offset_
};

// The inverse: the sanitized offset of a source line and column, the first
// offset whose position is at or after `at`. A column past its line's end
// gives the line's end; a line past the last gives the text's end. One pass
// over the text up to the offset.
std::uint32_t sanitized_offset(const ParsedDocument& doc, Position at);

}  // namespace kirune::parse
