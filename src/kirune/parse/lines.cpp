// The source's lines over the normalized text, and the plain text of nodes.
// Parse in; lines and words out.
#include "kirune/parse/lines.h"

#include <array>

#include "kirune/core/sentinel.h"
#include "kirune/scan/search.h"
#include "kirune/scan/lines.h"

namespace kirune::parse {

using syntax::NodeKind;

bool is_block_sentinel_at(std::string_view text, std::size_t i) {
  return core::is_sentinel_at(text, i) && core::sentinel_last_byte(text, i) != 0x81;
}

bool is_blank_run(std::string_view text, const LineItem& it) {
  return it.kind == LineItem::Kind::Text && scan::is_white_space_only(text.substr(it.start, it.end - it.start));
}

bool is_lead_filler(std::string_view text, const LineItem& it) {
  return is_blank_run(text, it) || (it.kind == LineItem::Kind::Inline && it.entry->node.kind == NodeKind::indent);
}

// ---------------------------------------------------------------------------

std::size_t LineStops::operator()(std::string_view text, std::size_t from) const {
  return scan::find_any2(text, from, '\n', 0xEE);
}

LineCursor::LineCursor(const ParsedDocument& doc) : text_(doc.normalized), walk_(doc, LineStops{}) {}

bool LineCursor::next(std::vector<LineItem>& items, std::uint32_t& start) {
  if (done_) return false;
  items.clear();
  items_ = &items;
  start = line_start_;
  while (walk_.step(*this)) {
    if (line_ended_) {
      line_ended_ = false;
      line_start_ = next_start_;
      return true;
    }
  }
  done_ = true;  // the last line: what remains after the last line break
  return true;
}

// The two line feeds on each side of a block item are no line breaks: the
// two before it are known by looking ahead from a line feed, the two after
// it by where they stand.
void LineCursor::text(std::string_view run) {
  const auto start = static_cast<std::uint32_t>(run.data() - text_.data());
  items_->push_back(LineItem{LineItem::Kind::Text, start, static_cast<std::uint32_t>(start + run.size()), nullptr});
  pos_ = start + run.size();
  padding_after_ = 0;
}

void LineCursor::stop(char, std::size_t i) {  // a line feed: the walk stops at nothing else
  pos_ = i + 1;
  if (padding_after_ > 0 && i == next_padding_) {
    --padding_after_;
    ++next_padding_;
    return;
  }
  padding_after_ = 0;
  if (is_block_sentinel_at(text_, i + 1) ||
      (i + 1 < text_.size() && text_[i + 1] == '\n' && is_block_sentinel_at(text_, i + 2))) {
    return;
  }
  line_ended_ = true;
  next_start_ = static_cast<std::uint32_t>(i + 1);
}

void LineCursor::sentinel(const RegistryEntry* entry) {
  // The walk hands every byte on in order, so the sentinel is where the
  // last run or stop ended.
  const auto at = static_cast<std::uint32_t>(pos_);
  pos_ += core::kSentinelLength;
  padding_after_ = core::sentinel_last_byte(text_, at) != 0x81 ? 2 : 0;
  next_padding_ = pos_;
  if (entry == nullptr) return;
  LineItem::Kind kind = LineItem::Kind::Inline;
  switch (entry->tag) {
    case EntryTag::InlineNode: kind = LineItem::Kind::Inline; break;
    case EntryTag::BlockLeaf: kind = LineItem::Kind::Block; break;
    case EntryTag::ContainerOpen: kind = LineItem::Kind::ContainerOpen; break;
    case EntryTag::ContainerClose: kind = LineItem::Kind::ContainerClose; break;
    case EntryTag::Unfilled: return;
  }
  items_->push_back(LineItem{kind, at, static_cast<std::uint32_t>(pos_), entry});
}

// ---------------------------------------------------------------------------

void append_plain(std::string_view normalized, std::span<const LineItem> items, RubyText ruby, std::string& out) {
  for (const LineItem& it : items) {
    if (it.kind == LineItem::Kind::Text) {
      out.append(normalized.substr(it.start, it.end - it.start));
    } else if (it.kind == LineItem::Kind::Inline) {
      append_plain(it.entry->node, ruby, out);
    }
  }
}

}  // namespace kirune::parse
