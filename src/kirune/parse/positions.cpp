#include "kirune/parse/positions.h"

#include <cstring>

namespace kirune::parse {

LineColumn PositionCursor::at(std::uint32_t offset) {
  if (offset > text_.size()) offset = static_cast<std::uint32_t>(text_.size());
  if (offset < offset_) *this = PositionCursor(text_, *edits_);

  const char* const base = text_.data();
  std::uint32_t i = offset_;
  while (i < offset) {
    const void* lf = std::memchr(base + i, '\n', offset - i);
    const std::uint32_t stop = lf == nullptr ? offset : static_cast<std::uint32_t>(static_cast<const char*>(lf) - base);
    for (; i < stop; ++i) {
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
  while (rewrites_ < rewrites.size() && rewrites[rewrites_].end <= offset) {
    if (rewrites[rewrites_].end > line_start_) column_ += rewrites[rewrites_].extra;
    ++rewrites_;
  }
  return LineColumn{1 + line_feeds_ - static_cast<std::uint32_t>(inserted_), 1 + column_};
}

}  // namespace kirune::parse
