/*
 * Converts between byte offsets in the sanitized text and line and column in the source. Both
 * directions count LFs and UTF-8 characters, then correct the count with the recorded edits: an
 * inserted LF adds no source line, and a rewritten character adds its extra columns. Both depend
 * on the edit lists being in ascending text order.
 */
#include "kirune/parse/positions.h"

#include <algorithm>
#include <cstring>

#include "kirune/scan/utf8.h"

namespace kirune::parse {

Position PositionCursor::at(std::uint32_t offset) {
  if (offset > text_.size()) offset = static_cast<std::uint32_t>(text_.size());
  // Every counter describes the prefix up to offset_, so all of them must return to zero together.
  if (offset < offset_) {
    offset_ = line_feeds_ = line_start_ = column_ = 0;
    inserted_ = rewrites_ = 0;
  }

  const char* const base = text_.data();
  std::uint32_t i = offset_;
  while (i < offset) {
    const void* lf = std::memchr(base + i, '\n', offset - i);
    const std::uint32_t stop = lf == nullptr ? offset : static_cast<std::uint32_t>(static_cast<const char*>(lf) - base);
    for (; i < stop; ++i) {
      // UTF-8 continuation bytes (10xxxxxx) are skipped, so the three bytes of 〔 add one column.
      if ((static_cast<unsigned char>(base[i]) & 0xC0) != 0x80) ++column_;
    }
    if (lf != nullptr) {
      ++line_feeds_;
      line_start_ = stop + 1;
      column_ = 0;
      i = stop + 1;
    }
  }
  offset_ = offset;

  const auto& inserted = edits_->inserted_line_ends;
  while (inserted_ < inserted.size() && inserted[inserted_] < offset) ++inserted_;
  // A rewrite never spans a line end: only those after the line start count.
  const auto& rewrites = edits_->rewrites;
  // One call may cross several lines, so rewrites on earlier lines are consumed here without
  // adding to the column.
  while (rewrites_ < rewrites.size() && rewrites[rewrites_].end <= offset) {
    if (rewrites[rewrites_].end > line_start_) column_ += rewrites[rewrites_].extra;
    ++rewrites_;
  }
  return Position{1 + line_feeds_ - static_cast<std::uint32_t>(inserted_), 1 + column_};
}

std::uint32_t sanitized_offset(const ParsedDocument& doc, Position at) {
  const std::string_view text = doc.sanitized;
  const SourceEdits& edits = doc.edits;
  const char* const base = text.data();
  const auto& inserted = edits.inserted_line_ends;
  std::size_t next_inserted = 0;
  std::size_t i = 0;
  for (std::uint32_t line = 1; line < at.line;) {
    const void* lf = std::memchr(base + i, '\n', text.size() - i);
    if (lf == nullptr) return static_cast<std::uint32_t>(text.size());
    const auto stop = static_cast<std::uint32_t>(static_cast<const char*>(lf) - base);
    // An LF put in before a ruler line ends no source line.
    while (next_inserted < inserted.size() && inserted[next_inserted] < stop) ++next_inserted;
    if (next_inserted < inserted.size() && inserted[next_inserted] == stop) {
      ++next_inserted;
    } else {
      ++line;
    }
    i = stop + 1;
  }
  // An LF put in before a ruler line starts the line it belongs to: the
  // line's characters come after it.
  while (next_inserted < inserted.size() && inserted[next_inserted] < i) ++next_inserted;
  if (at.column > 1 && next_inserted < inserted.size() && inserted[next_inserted] == i) ++i;
  // A rewritten accent character stands for 1 + extra source characters.
  const auto& rewrites = edits.rewrites;
  // Skips rewrites that end at or before i, which belong to earlier text.
  auto rewrite = std::lower_bound(rewrites.begin(), rewrites.end(), i + 1,
                                  [](const AccentRewrite& r, std::size_t end) { return r.end < end; });
  // The column can jump past the target: with extra 1 on a line's first character, asking for
  // column 2 moves from 1 to 3 and returns the offset after that character.
  for (std::uint32_t column = 1; column < at.column && i < text.size() && text[i] != '\n';) {
    i = std::min(text.size(), i + scan::utf8_length(static_cast<unsigned char>(text[i])));
    column += 1;
    if (rewrite != rewrites.end() && rewrite->end == i) {
      column += rewrite->extra;
      ++rewrite;
    }
  }
  return static_cast<std::uint32_t>(i);
}

}  // namespace kirune::parse
