// The heading record. Lines of the normalized text, the registry and the
// source nodes in; one list of headings out.
#include "kirune/parse/headings.h"

#include <algorithm>

#include "kirune/core/sentinel.h"
#include "kirune/parse/classify/vocabulary.h"
#include "kirune/parse/lines.h"
#include "kirune/support/eytzinger.h"
#include "kirune/syntax/keywords.h"
#include "kirune/scan/lines.h"

namespace kirune::parse {
namespace {

using syntax::NodeKind;
using Kind = LineItem::Kind;
using Items = std::span<const LineItem>;

// A run-in or window heading's label longer than this is cut (a heading
// never closed would hold the rest of the text).
constexpr std::size_t kStyledLabelBytes = 256;

// An unstyled heading mark (every mode): its shape and level, level 0 for
// any other node.
struct Mark {
  syntax::Shape shape = syntax::Shape::Mark;
  unsigned level = 0;
};

Mark heading_mark(const syntax::NodeRef& node) {
  if (node.kind != NodeKind::annotation) return {};
  const auto& a = node.as<syntax::AnnotationNode>();
  if (a.subkind != syntax::AnnotationKind::Verbatim || a.heading_level == 0) return {};
  return {a.heading_shape, a.heading_level};
}

Mark item_mark(const LineItem& it) { return it.kind == Kind::Inline ? heading_mark(it.entry->node) : Mark{}; }

const syntax::VocabularyMark* styled_mark(const LineItem& it) {
  if (it.kind != Kind::Inline || it.entry->node.kind != NodeKind::annotation) return nullptr;
  const syntax::VocabularyMark& m = it.entry->node.as<syntax::AnnotationNode>().mark;
  return m.family == syntax::Family::Heading && m.variant != 0 ? &m : nullptr;
}

bool is_hint(const LineItem& it) { return it.kind == Kind::Inline && it.entry->node.kind == NodeKind::heading_hint; }

std::string trimmed(std::string_view words) { return std::string(scan::trim_white_space(words)); }

class HeadingFinder {
 public:
  explicit HeadingFinder(const ParsedDocument& doc) : doc_(doc), text_(doc.normalized), lines_(doc) {}

  std::vector<HeadingRecord> run() {
    find_blocks();
    std::uint32_t start = 0;
    while (lines_.next(items_, start)) line(start);
    finish_styled();
    return std::move(out_);
  }

 private:
  // Block headings whose two marks pair up, by the offsets of their
  // sentinels; a block item between two marks keeps them from pairing.
  struct Block {
    std::uint32_t open = 0, close = 0;
    unsigned level = 0;
  };

  void find_blocks() {
    const std::size_t n = doc_.registry_keys.size();
    bool pending = false;
    Block open;
    for (std::size_t slot = support::eytzinger_first(n); slot < n; slot = support::eytzinger_next(n, slot)) {
      const RegistryEntry& e = doc_.registry_values[slot];
      if (e.tag != EntryTag::InlineNode) {
        pending = false;
        continue;
      }
      const Mark m = heading_mark(e.node);
      if (m.shape == syntax::Shape::BlockOpen) {
        pending = true;
        open = {doc_.registry_keys[slot], 0, m.level};
      } else if (m.shape == syntax::Shape::BlockClose && pending && open.level == m.level) {
        open.close = doc_.registry_keys[slot];
        blocks_.push_back(open);
        pending = false;
      }
    }
  }

  // Where each item of the line stands in the sanitized text: a node's
  // source span, and a text run from the node beside it (runs are copied
  // as they stand). `placed_` is false when the line cannot be placed.
  void place_items() {
    sanitized_.assign(items_.size(), core::Span{});
    nodes_.assign(items_.size(), nullptr);
    placed_ = true;
    bool any_node = false;
    for (std::size_t k = 0; k < items_.size(); ++k) {
      if (items_[k].kind == Kind::Text) continue;
      if (next_node_ >= doc_.source_nodes.size() || doc_.source_nodes[next_node_].entry.tag != items_[k].entry->tag) {
        placed_ = false;
        return;
      }
      nodes_[k] = &doc_.source_nodes[next_node_++];
      sanitized_[k] = nodes_[k]->span;
      any_node = true;
    }
    if (!any_node) return;
    for (std::size_t k = 0; k < items_.size(); ++k) {
      if (items_[k].kind != Kind::Text) continue;
      const std::uint32_t len = items_[k].end - items_[k].start;
      if (k > 0) {
        sanitized_[k] = {sanitized_[k - 1].end, sanitized_[k - 1].end + len};
      } else if (k + 1 < items_.size() && items_[k + 1].kind != Kind::Text && sanitized_[k + 1].start >= len) {
        sanitized_[k] = {sanitized_[k + 1].start - len, sanitized_[k + 1].start};
      }
    }
  }

  // The normalized offset of a hint target's edge at sanitized `at`: inside
  // a text run, or at the edge of a node before the hint; a ruby's base
  // stands for the ruby.
  bool normalized_edge(std::uint32_t at, bool is_end, std::size_t hint, std::uint32_t& out) const {
    for (std::size_t k = 0; k < hint; ++k) {
      const LineItem& it = items_[k];
      const core::Span s = sanitized_[k];
      if (it.kind == Kind::Text) {
        if (s.end - s.start != it.end - it.start) continue;  // not placed
        if (is_end ? (s.start < at && at <= s.end) : (s.start <= at && at < s.end)) {
          out = it.start + (at - s.start);
          return true;
        }
        continue;
      }
      std::uint32_t first = s.start, last = s.end;
      if (it.entry->node.kind == NodeKind::ruby) {
        const auto& ruby = it.entry->node.as<syntax::RubyNode>();
        if (ruby.explicit_base) first += static_cast<std::uint32_t>(std::string_view("｜").size());
        last = ruby.base.is_plain() ? first + static_cast<std::uint32_t>(ruby.base.plain().size()) : s.end;
      }
      if (is_end ? (at == s.end || at == last) : (at == s.start || at == first)) {
        out = is_end ? it.end : it.start;
        return true;
      }
    }
    return false;
  }

  // The words' span in the normalized text of the hint at item k, if its
  // target stands in the line.
  bool hint_words(std::size_t k, std::uint32_t& from, std::uint32_t& to) const {
    const auto& hint = items_[k].entry->node.as<syntax::HeadingHintNode>();
    return placed_ && hint.has_target() && normalized_edge(hint.target_start, false, k, from) &&
           normalized_edge(hint.target_end, true, k, to) && from < to;
  }

  void line(std::uint32_t start) {
    place_items();
    const Items items(items_);
    if (collecting_) {
      collect(items, 0);
      return;
    }
    while (next_block_ < blocks_.size() && blocks_[next_block_].open < start) ++next_block_;
    if (next_block_ < blocks_.size()) {
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k].kind != Kind::Inline || items[k].start != blocks_[next_block_].open) continue;
        if (has_words(items, 0, k)) normal(items, 0, k);
        const Block& b = blocks_[next_block_++];
        HeadingRecord r;
        r.level = b.level;
        r.shape = HeadingShape::block;
        r.from = b.open;
        r.to = b.close;
        r.span.start = nodes_[k] != nullptr ? nodes_[k]->span.start : 0;
        block_ = out_.size();
        out_.push_back(std::move(r));
        collecting_ = true;
        block_lines_ = 0;
        collect(items, k + 1);
        return;
      }
    }
    normal(items, 0, items.size());
  }

  bool has_words(Items items, std::size_t b, std::size_t e) const {
    for (std::size_t k = b; k < e; ++k) {
      if (!is_blank_run(text_, items[k])) return true;
    }
    return false;
  }

  // A line of a block heading, from item b up to its closing mark.
  void collect(Items items, std::size_t b) {
    HeadingRecord& r = out_[block_];
    std::size_t end = items.size();
    for (std::size_t k = b; k < items.size(); ++k) {
      if (items[k].kind == Kind::Inline && items[k].start == r.to) {
        end = k;
        break;
      }
    }
    if (has_words(items, b, end)) {
      if (block_lines_ > 0) r.label.append("\u3000");
      words_.clear();
      append_plain(text_, items.subspan(b, end - b), RubyText::base, words_);
      r.label.append(scan::trim_white_space(words_));
      ++block_lines_;
    }
    if (end == items.size()) return;
    collecting_ = false;
    if (nodes_[end] != nullptr) r.span.end = nodes_[end]->span.end;
    if (r.label.empty()) out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(block_));
    if (has_words(items, end + 1, items.size())) normal(items, end + 1, items.size());
  }

  // Items [b, e) of a line that is no part of a block heading.
  void normal(Items items, std::size_t b, std::size_t e) {
    std::size_t first = b;
    while (first < e && is_lead_filler(text_, items[first])) ++first;
    std::size_t last = e;
    while (last > first && is_blank_run(text_, items[last - 1])) --last;
    bool block = false;
    for (std::size_t k = b; k < e && !block; ++k) block = items[k].is_block_like();
    if (first < last && !block && (line_heading(items, first, last) || pair_line(items, first, last))) return;
    body(items, b, e);
  }

  // Where the line's words begin and end (white space and nodes that give
  // no words aside), in the normalized text.
  bool word_extent(Items items, std::size_t first, std::size_t last, std::uint32_t& from, std::uint32_t& to) {
    bool any = false;
    for (std::size_t k = first; k < last; ++k) {
      const LineItem& it = items[k];
      if (it.kind == Kind::Inline && is_hint(it)) continue;
      std::uint32_t a = it.start, z = it.end;
      if (it.kind == Kind::Text) {
        const std::string_view run = std::string_view(text_).substr(it.start, it.end - it.start);
        const std::string_view t = scan::trim_white_space(run);
        if (t.empty()) continue;
        a = it.start + static_cast<std::uint32_t>(t.data() - run.data());
        z = a + static_cast<std::uint32_t>(t.size());
      } else {
        words_.clear();
        if (it.kind == Kind::Inline) append_plain(it.entry->node, RubyText::base, words_);
        if (scan::trim_white_space(words_).empty()) continue;
      }
      if (!any) from = a;
      to = z;
      any = true;
    }
    return any;
  }

  // A line whose words are the target of one of its hints: the first such
  // hint makes it a heading; the others mark nothing.
  bool line_heading(Items items, std::size_t first, std::size_t last) {
    std::uint32_t wf = 0, wt = 0;
    bool extent = false;
    for (std::size_t k = first; k < last; ++k) {
      if (!is_hint(items[k])) continue;
      if (!extent && !(extent = word_extent(items, first, last, wf, wt))) return false;
      std::uint32_t from = 0, to = 0;
      if (!hint_words(k, from, to) || from > wf || to < wt) continue;
      HeadingRecord r;
      r.level = static_cast<unsigned>(items[k].entry->node.as<syntax::HeadingHintNode>().level);
      r.shape = HeadingShape::line;
      words_.clear();
      for (std::size_t j = first; j < last; ++j) {
        if (!is_hint(items[j])) append_plain(text_, items.subspan(j, 1), RubyText::base, words_);
      }
      r.label = trimmed(words_);
      r.span = {sanitized_[0].start, nodes_[k]->span.end};
      r.from = items[first].start;
      r.to = items[last - 1].end;
      out_.push_back(std::move(r));
      return true;
    }
    return false;
  }

  // A line that is one ［＃…見出し］…［＃…見出し終わり］ pair.
  bool pair_line(Items items, std::size_t first, std::size_t last) {
    if (last - first < 2) return false;
    // Marks that could not be placed (placed_ false) have no spans to give.
    if (nodes_[first] == nullptr || nodes_[last - 1] == nullptr) return false;
    const Mark open = item_mark(items[first]);
    const Mark close = item_mark(items[last - 1]);
    if (open.shape != syntax::Shape::Open || close.shape != syntax::Shape::Close || open.level != close.level) {
      return false;
    }
    for (std::size_t k = first + 1; k + 1 < last; ++k) {
      if (item_mark(items[k]).level != 0) return false;
    }
    words_.clear();
    append_plain(text_, items.subspan(first + 1, last - first - 2), RubyText::base, words_);
    if (scan::is_white_space_only(words_)) return false;
    HeadingRecord r;
    r.level = open.level;
    r.shape = HeadingShape::pair;
    r.label = trimmed(words_);
    r.span = {nodes_[first]->span.start, nodes_[last - 1]->span.end};
    r.from = items[first + 1].start;
    r.to = items[last - 2].end;
    out_.push_back(std::move(r));
    return true;
  }

  // A line that is no heading: its run-in and window headings, and the
  // parts of it that hints and pairs mark.
  void body(Items items, std::size_t b, std::size_t e) {
    styled(items, b, e);
    std::vector<HeadingRecord> spans;
    std::size_t open = 0;
    Mark open_mark;
    for (std::size_t k = b; k < e; ++k) {
      HeadingRecord r;
      r.within_line = true;
      if (is_hint(items[k])) {
        if (!hint_words(k, r.from, r.to)) continue;
        r.level = static_cast<unsigned>(items[k].entry->node.as<syntax::HeadingHintNode>().level);
        r.span = nodes_[k]->span;
      } else {
        const Mark m = item_mark(items[k]);
        if (m.shape == syntax::Shape::Open) {
          open_mark = m;
          open = k;
          continue;
        }
        if (m.shape != syntax::Shape::Close || open_mark.shape != syntax::Shape::Open || open_mark.level != m.level) {
          continue;
        }
        open_mark = {};
        r.level = m.level;
        r.shape = HeadingShape::pair;
        r.from = items[open].end;
        r.to = items[k].start;
        if (nodes_[open] != nullptr && nodes_[k] != nullptr) r.span = {nodes_[open]->span.start, nodes_[k]->span.end};
      }
      words_.clear();
      // The items are in order and do not overlap: those that touch
      // [from, to] stand side by side, found by a binary search, so a line of
      // many headings is not read once for each.
      const auto first = std::partition_point(items.begin() + static_cast<std::ptrdiff_t>(b),
                                              items.begin() + static_cast<std::ptrdiff_t>(e),
                                              [&](const LineItem& it) { return it.end < r.from; });
      for (std::size_t j = static_cast<std::size_t>(first - items.begin()); j < e && items[j].start <= r.to; ++j) {
        if (items[j].start >= r.from && items[j].end <= r.to) {
          append_plain(text_, items.subspan(j, 1), RubyText::base, words_);
        } else if (items[j].kind == Kind::Text && items[j].start < r.to && items[j].end > r.from) {
          const std::uint32_t a = std::max(items[j].start, r.from), z = std::min(items[j].end, r.to);
          words_.append(std::string_view(text_).substr(a, z - a));
        }
      }
      r.label = trimmed(words_);
      spans.push_back(std::move(r));
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const HeadingRecord& x, const HeadingRecord& y) { return x.from < y.from; });
    // Overlapping spans cannot both be elements: the earlier one stays.
    std::uint32_t kept_to = 0;
    bool kept = false;
    for (HeadingRecord& r : spans) {
      if (r.from >= r.to || (kept && r.from < kept_to)) continue;
      kept_to = r.to;
      kept = true;
      out_.push_back(std::move(r));
    }
  }

  // Run-in and window headings: each opening mark begins one, labelled with
  // the words up to its close (or up to an inner heading's opening).
  void styled(Items items, std::size_t b, std::size_t e) {
    if (!styled_open_.empty() && !styled_words_.empty()) styled_words_.append("\u3000");  // a line break
    for (std::size_t k = b; k < e; ++k) {
      const LineItem& it = items[k];
      if (const syntax::VocabularyMark* m = styled_mark(it)) {
        if (m->shape == syntax::Shape::Open || m->shape == syntax::Shape::BlockOpen) {
          if (!styled_open_.empty()) label_styled();
          HeadingRecord r;
          r.level = m->detail >= 1 && m->detail <= 3 ? m->detail : 3;
          r.style = static_cast<syntax::HeadingStyle>(m->variant);
          r.shape = m->shape == syntax::Shape::Open ? HeadingShape::pair : HeadingShape::block;
          r.from = r.to = it.start;
          if (nodes_[k] != nullptr) r.span = nodes_[k]->span;
          styled_open_.push_back(out_.size());
          out_.push_back(std::move(r));
          styled_words_.clear();
        } else if ((m->shape == syntax::Shape::Close || m->shape == syntax::Shape::BlockClose) &&
                   !styled_open_.empty()) {
          if (nodes_[k] != nullptr) out_[styled_open_.back()].span.end = nodes_[k]->span.end;
          label_styled();
          styled_open_.pop_back();
          styled_words_.clear();
        }
        continue;
      }
      if (styled_open_.empty() || styled_words_.size() >= kStyledLabelBytes) continue;
      append_plain(text_, items.subspan(k, 1), RubyText::base, styled_words_);
    }
  }

  void label_styled() {
    HeadingRecord& r = out_[styled_open_.back()];
    if (!r.label.empty()) return;
    std::string_view words = scan::trim_white_space(styled_words_);
    if (words.size() > kStyledLabelBytes) {
      std::size_t cut = kStyledLabelBytes;
      while (cut > 0 && (static_cast<unsigned char>(words[cut]) & 0xC0) == 0x80) --cut;
      words = words.substr(0, cut);
    }
    // A link of the contents needs words.
    r.label = words.empty() ? classify::heading_words(0) : std::string(words);
  }

  void finish_styled() {
    for (; !styled_open_.empty(); styled_open_.pop_back()) {
      label_styled();
      styled_words_.clear();
    }
  }

  const ParsedDocument& doc_;
  std::string_view text_;
  LineCursor lines_;
  std::vector<LineItem> items_;
  std::vector<core::Span> sanitized_;        // per item of the line
  std::vector<const SourceNode*> nodes_;     // per item: its source node, or nullptr for text
  std::size_t next_node_ = 0;
  bool placed_ = false;
  std::vector<Block> blocks_;
  std::size_t next_block_ = 0;
  bool collecting_ = false;
  std::size_t block_ = 0;  // the block heading being collected, in out_
  std::size_t block_lines_ = 0;
  std::vector<std::size_t> styled_open_;  // run-in and window headings being labelled, innermost last
  std::string styled_words_;
  std::string words_;
  std::vector<HeadingRecord> out_;
};

}  // namespace

std::vector<HeadingRecord> find_headings(const ParsedDocument& doc) { return HeadingFinder(doc).run(); }

}  // namespace kirune::parse
