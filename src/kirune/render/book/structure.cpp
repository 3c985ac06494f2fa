// Front matter, headings and the walk over the body by role. Parse and
// lines in; offsets, headings and one event stream per line out.
#include "kirune/render/book/structure.h"

#include <algorithm>
#include <array>

#include "kirune/core/sentinel.h"
#include "kirune/parse/sanitize.h"
#include "kirune/scan/search.h"
#include "kirune/support/eytzinger.h"

namespace kirune::render::book {
namespace {

using parse::EntryTag;
using syntax::NodeKind;
using Kind = LineItem::Kind;

// A block leaf or a container boundary (U+E002–U+E004) starts at text[i].
bool is_block_sentinel_at(std::string_view text, std::size_t i) {
  return core::is_sentinel_at(text, i) && core::sentinel_last_byte(text, i) != 0x81;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// What the structure finder needs to know of one line.
struct LineFacts {
  bool blank = true;          // nothing but white space
  bool ruler = false;
  bool title_like = true;     // could be a title or author line
};

// A title or author line: short, not indented like a paragraph, no block,
// no heading.
constexpr std::size_t kFrontLineChars = 50;
constexpr std::size_t kFrontLinesMax = 4;
// The symbol-explanation block opens with a ruler line among the first lines.
constexpr std::size_t kNotesWithinLines = 20;

LineFacts facts_of(std::string_view text, std::span<const LineItem> items) {
  LineFacts f;
  std::size_t chars = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const LineItem& it = items[k];
    if (it.kind == LineItem::Kind::Text) {
      const std::string_view s = text.substr(it.start, it.end - it.start);
      if (!is_white_space_only(s)) f.blank = false;
      if (k == 0 && !s.empty() && parse::trim_white_space(s).data() != s.data()) {
        f.title_like = false;  // indented like a paragraph
      }
      chars += count_chars(s);
      continue;
    }
    f.blank = false;
    if (it.kind != LineItem::Kind::Inline) {
      f.title_like = false;
      continue;
    }
    ++chars;
    const syntax::NodeRef& node = it.entry->node;
    if (node.kind == NodeKind::HeadingHint || heading_marker(node).mark != HeadingMark::none) f.title_like = false;
  }
  if (chars > kFrontLineChars) f.title_like = false;
  f.ruler = items.size() == 1 && items[0].kind == LineItem::Kind::Text &&
            parse::is_ruler_line(text.substr(items[0].start, items[0].end - items[0].start));
  if (f.ruler) f.title_like = false;
  return f;
}

bool is_line_start(std::string_view text, std::size_t pos) {
  if (pos == 0) return true;
  if (text[pos - 1] != '\n') return false;
  // The second line feed after a block item is not a line break.
  return !(pos >= 5 && is_block_sentinel_at(text, pos - 5));
}


// The last occurrence of `needle` in `hay` (Knuth–Morris–Pratt, so a long
// line with many headings to look for stays linear), or npos.
std::size_t last_occurrence(std::string_view hay, std::string_view needle, std::vector<std::size_t>& fail) {
  const std::size_t m = needle.size();
  if (m == 0 || m > hay.size()) return std::string_view::npos;
  fail.assign(m, 0);
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fail[k - 1];
    if (needle[i] == needle[k]) ++k;
    fail[i] = k;
  }
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0, k = 0; i < hay.size(); ++i) {
    while (k > 0 && hay[i] != needle[k]) k = fail[k - 1];
    if (hay[i] == needle[k]) ++k;
    if (k == m) {
      found = i + 1 - m;
      k = fail[k - 1];
    }
  }
  return found;
}

bool has_block(Items items, std::size_t b, std::size_t e) {
  for (std::size_t k = b; k < e; ++k) {
    if (items[k].is_block_like()) return true;
  }
  return false;
}

bool has_marker_between(Items items, std::size_t b, std::size_t e) {
  for (std::size_t k = b; k < e; ++k) {
    if (items[k].kind == Kind::Inline && heading_marker(items[k].entry->node).mark != HeadingMark::none) return true;
  }
  return false;
}

std::string_view run_of(std::string_view text, const LineItem& it) { return text.substr(it.start, it.end - it.start); }

bool is_blank_run(std::string_view text, const LineItem& it) {
  return it.kind == Kind::Text && is_white_space_only(run_of(text, it));
}

}  // namespace

HeadingMarker heading_marker(const syntax::NodeRef& node) {
  if (node.kind != NodeKind::Annotation) return {};
  const auto& a = node.as<syntax::AnnotationNode>();
  if (a.subkind != syntax::AnnotationKind::Verbatim || a.heading_level == 0) return {};
  switch (a.heading_shape) {
    case syntax::Shape::Open: return {HeadingMark::open, a.heading_level};
    case syntax::Shape::Close: return {HeadingMark::close, a.heading_level};
    case syntax::Shape::BlockOpen: return {HeadingMark::block_open, a.heading_level};
    case syntax::Shape::BlockClose: return {HeadingMark::block_close, a.heading_level};
    case syntax::Shape::Mark: break;
  }
  return {};
}

TextStructure find_structure(const parse::ParsedDocument& doc, StructureParts parts) {
  TextStructure s;
  const std::string_view text = doc.normalized;

  // Headings: the smallest level in use, and the block forms that pair up.
  // A block item between two marks keeps them from pairing.
  if (parts.headings) {
    const std::size_t n = doc.registry_keys.size();
    bool pending = false;
    TextStructure::BlockHeading open;
    for (std::size_t slot = support::eytzinger_first(n); slot < n; slot = support::eytzinger_next(n, slot)) {
      const parse::RegistryEntry& e = doc.registry_values[slot];
      if (e.tag != EntryTag::InlineNode) {
        pending = false;
        continue;
      }
      unsigned level = 0;
      if (e.node.kind == NodeKind::HeadingHint) {
        level = static_cast<unsigned>(e.node.as<syntax::HeadingHintNode>().level);
      } else {
        const HeadingMarker m = heading_marker(e.node);
        if (m.mark == HeadingMark::open) level = m.level;
        if (m.mark == HeadingMark::block_open) {
          pending = true;
          open = {doc.registry_keys[slot], 0, m.level};
        } else if (m.mark == HeadingMark::block_close && pending && open.level == m.level) {
          open.close = doc.registry_keys[slot];
          s.block_headings.push_back(open);
          level = m.level;
          pending = false;
        }
      }
      if (level >= 1 && level <= 3 && (s.top_level == 0 || level < s.top_level)) s.top_level = level;
    }
  }

  // Front lines, then the symbol-explanation block, line by line from the
  // top. A line can end one state and be looked at again in the next.
  enum class State { front, after_front, seek_notes, notes, after_notes, done };
  State state = State::front;
  std::vector<std::uint32_t> front;
  LineCursor lines(doc);
  std::vector<LineItem> items;
  std::uint32_t start = 0;
  for (std::size_t index = 0; state != State::done && lines.next(items, start); ++index) {
    const LineFacts f = facts_of(text, items);
    bool again = true;
    while (again) {
      again = false;
      switch (state) {
        case State::front:
          if (!f.blank && !f.ruler) {
            if (f.title_like && front.size() < kFrontLinesMax) {
              front.push_back(start);
            } else {
              front.clear();
              state = State::seek_notes;
              again = true;
            }
          } else if (front.empty()) {
            state = State::seek_notes;
            again = true;
          } else if (f.blank) {
            state = State::after_front;
          } else {
            s.front_end = start;
            state = State::seek_notes;
            again = true;
          }
          break;
        case State::after_front:
          if (!f.blank) {
            s.front_end = start;
            state = State::seek_notes;
            again = true;
          }
          break;
        case State::seek_notes:
          if (index >= kNotesWithinLines) {
            state = State::done;
          } else if (f.ruler) {
            s.notes_start = start;
            state = State::notes;
          }
          break;
        case State::notes:
          if (f.ruler) state = State::after_notes;
          break;
        case State::after_notes:
          if (!f.blank) {
            s.notes_end = start;
            state = State::done;
          }
          break;
        case State::done:
          break;
      }
    }
  }
  switch (state) {
    case State::front:
    case State::after_front:
      // Nothing follows the first lines: they are the text, not its title.
      front.clear();
      break;
    case State::notes:
      s.notes_start = kNoOffset;  // no second ruler line
      break;
    case State::after_notes:
      s.notes_end = kNoOffset;  // the text ends in the block
      break;
    case State::seek_notes:
    case State::done:
      break;
  }
  s.front_lines = std::move(front);
  if (s.front_lines.empty()) s.front_end = 0;

  // The colophon: the first line starting 底本： after the parts above.
  if (!parts.colophon) return s;
  std::size_t from = s.front_end;
  if (s.notes_start != kNoOffset) from = s.notes_end == kNoOffset ? text.size() : s.notes_end;
  constexpr std::string_view kColophon = "底本：";
  for (std::size_t at = scan::find_substring(text, from, kColophon); at != scan::npos;
       at = scan::find_substring(text, at + kColophon.size(), kColophon)) {
    if (is_line_start(text, at)) {
      s.colophon_start = static_cast<std::uint32_t>(at);
      break;
    }
  }
  return s;
}

// ---------------------------------------------------------------------------

void append_inline_items(std::string_view text, Items items, std::size_t b, std::size_t e, bool trim, Markup markup,
                         unsigned& warichu, std::string& out) {
  std::size_t first = b;
  std::size_t last = e;
  if (trim) {
    while (first < last && is_blank_run(text, items[first])) ++first;
    while (last > first && is_blank_run(text, items[last - 1])) --last;
  }
  for (std::size_t k = first; k < last; ++k) {
    const LineItem& it = items[k];
    if (it.kind == Kind::Text) {
      std::string_view s = run_of(text, it);
      if (trim && k == first) {
        const std::string_view t = parse::trim_white_space(s);
        s = std::string_view(t.data(), static_cast<std::size_t>(s.data() + s.size() - t.data()));
      }
      if (trim && k + 1 == last) {
        const std::string_view t = parse::trim_white_space(s);
        s = s.substr(0, static_cast<std::size_t>(t.data() + t.size() - s.data()));
      }
      escape_text(s, out);
    } else if (it.kind == Kind::Inline) {
      const syntax::NodeRef& node = it.entry->node;
      if (node.kind == NodeKind::HeadingHint || node.kind == NodeKind::Indent) continue;
      if (heading_marker(node).mark != HeadingMark::none) continue;
      render_node(node, out, warichu, markup);
    }
  }
}

FrontMatter read_front_matter(const parse::ParsedDocument& doc, const TextStructure& structure, Markup markup,
                              const std::string& title, const std::string& author) {
  FrontMatter front;
  std::vector<std::string> plain;
  if (!structure.front_lines.empty()) {
    LineCursor lines(doc);
    std::vector<LineItem> items;
    std::uint32_t start = 0;
    std::size_t index = 0;
    while (index < structure.front_lines.size() && lines.next(items, start)) {
      if (start != structure.front_lines[index]) continue;
      std::string& html = front.lines.emplace_back();
      unsigned warichu = 0;
      append_inline_items(doc.normalized, items, 0, items.size(), true, markup, warichu, html);
      close_warichu(warichu, html);
      append_plain(doc.normalized, items, RubyForm::base, plain.emplace_back());
      ++index;
    }
  }
  std::vector<std::string>& html = front.lines;
  if (!title.empty()) {
    front.title = title;
    if (html.empty()) html.emplace_back();
    html[0].clear();
    escape_text(title, html[0]);
  } else if (!plain.empty()) {
    front.title = std::string(parse::trim_white_space(plain[0]));
  }
  if (!author.empty()) {
    front.author = author;
    if (html.size() < 2) html.resize(2);
    html[1].clear();
    escape_text(author, html[1]);
  } else if (plain.size() >= 2) {
    front.author = std::string(parse::trim_white_space(plain[1]));
  }
  return front;
}

void append_title_page(const FrontMatter& front, std::string_view attributes, std::string& out) {
  if (front.title.empty()) return;
  out.append("<section class=\"kirune-title-page\"");
  out.append(attributes);
  out.append(">\n<h1 class=\"kirune-title\">");
  out.append(front.lines[0]);
  out.append("</h1>\n");
  for (std::size_t i = 1; i < front.lines.size(); ++i) {
    if (front.lines[i].empty()) continue;
    out.append(i == 1 ? "<p class=\"kirune-author\">" : "<p class=\"kirune-front-line\">");
    out.append(front.lines[i]);
    out.append("</p>\n");
  }
  out.append("</section>\n");
}

// ---------------------------------------------------------------------------

void LineHeadingSpans::find(std::string_view text, Items items, std::size_t b, std::size_t e) {
  spans_.clear();
  consumed_.clear();
  bool any = false;
  for (std::size_t k = b; k < e && !any; ++k) {
    if (items[k].kind != Kind::Inline) continue;
    const syntax::NodeRef& n = items[k].entry->node;
    any = n.kind == NodeKind::HeadingHint || (n.kind == NodeKind::Annotation && heading_marker(n).mark != HeadingMark::none);
  }
  if (!any) return;

  // The line's words, and where each item's words stand in them.
  words_.clear();
  piece_starts_.clear();
  piece_items_.clear();
  for (std::size_t k = b; k < e; ++k) {
    piece_starts_.push_back(words_.size());
    piece_items_.push_back(k);
    append_plain(text, items.subspan(k, 1), RubyForm::base, words_);
  }
  piece_starts_.push_back(words_.size());

  std::size_t window = 0;  // words after the previous hint
  std::size_t open_index = 0;
  HeadingMarker open_marker;
  for (std::size_t p = 0; p < piece_items_.size(); ++p) {
    const LineItem& it = items[piece_items_[p]];
    if (it.kind != Kind::Inline) continue;
    const syntax::NodeRef& n = it.entry->node;
    if (n.kind == NodeKind::HeadingHint) {
      const auto& hint = n.as<syntax::HeadingHintNode>();
      const std::size_t here = piece_starts_[p];
      const std::string_view hay = std::string_view(words_).substr(window, here - window);
      const std::size_t at = last_occurrence(hay, hint.target, kmp_);
      if (at != std::string_view::npos) {
        const std::size_t from = window + at;
        const std::size_t to = from + hint.target.size();
        std::uint32_t nf = 0;
        std::uint32_t nt = 0;
        if (offset_of(items, from, false, nf) && offset_of(items, to, true, nt)) {
          spans_.push_back(HeadingSpan{nf, nt, static_cast<unsigned>(hint.level)});
        }
      }
      window = here;
      continue;
    }
    const HeadingMarker m = heading_marker(n);
    if (m.mark == HeadingMark::open) {
      open_marker = m;
      open_index = p;
    } else if (m.mark == HeadingMark::close && open_marker.mark == HeadingMark::open && open_marker.level == m.level) {
      const LineItem& o = items[piece_items_[open_index]];
      spans_.push_back(HeadingSpan{o.end, it.start, m.level});
      consumed_.push_back(o.start);
      consumed_.push_back(it.start);
      open_marker = {};
    }
  }
  std::sort(spans_.begin(), spans_.end(), [](const HeadingSpan& x, const HeadingSpan& y) { return x.from < y.from; });
  // Overlapping wraps cannot both be elements: the earlier one stays.
  std::size_t kept = 0;
  for (const HeadingSpan& w : spans_) {
    if (w.from >= w.to) continue;
    if (kept > 0 && w.from < spans_[kept - 1].to) continue;
    spans_[kept++] = w;
  }
  spans_.resize(kept);
  std::sort(consumed_.begin(), consumed_.end());
}

// The normalized offset where position `pos` of the line's words stands:
// inside a text run, or at the edge of a node (never inside one).
bool LineHeadingSpans::offset_of(Items items, std::size_t pos, bool is_end, std::uint32_t& out) const {
  // The piece that holds the position: for a start, the one with
  // start <= pos < end; for an end, start < pos <= end.
  const auto begin = piece_starts_.begin();
  const auto last = piece_starts_.end() - 1;
  auto it = is_end ? std::lower_bound(begin, last, pos) : std::upper_bound(begin, last, pos);
  if (it == begin) return false;
  --it;
  const std::size_t p = static_cast<std::size_t>(it - begin);
  const std::size_t ps = piece_starts_[p];
  const std::size_t pe = piece_starts_[p + 1];
  if (is_end ? !(ps < pos && pos <= pe) : !(ps <= pos && pos < pe)) return false;
  const LineItem& item = items[piece_items_[p]];
  if (item.kind == Kind::Text) {
    out = static_cast<std::uint32_t>(item.start + (pos - ps));
    return true;
  }
  if (is_end ? pos != pe : pos != ps) return false;
  out = is_end ? item.end : item.start;
  return true;
}

bool LineHeadingSpans::consumed(std::uint32_t offset) const {
  return std::binary_search(consumed_.begin(), consumed_.end(), offset);
}

bool is_lead_filler(std::string_view text, const LineItem& it) {
  if (it.kind == Kind::Text) return is_white_space_only(run_of(text, it));
  return it.kind == Kind::Inline && it.entry->node.kind == NodeKind::Indent;
}

// ---------------------------------------------------------------------------

BookWalk::BookWalk(const parse::ParsedDocument& doc, const TextStructure& structure, bool keep_notes)
    : text_(doc.normalized), structure_(structure), keep_notes_(keep_notes), cursor_(doc) {}

bool BookWalk::step(BookEvents& events) {
  if (done_) return false;
  std::uint32_t start = 0;
  if (!cursor_.next(items_, start)) {
    // The text ended inside a block heading: what was collected is a
    // heading all the same.
    if (collecting_) end_collecting(events);
    done_ = true;
    return false;
  }
  const TextStructure& s = structure_;
  if (start < s.front_end) return true;  // the front lines and the blank lines after them
  if (start == s.colophon_start) {
    if (collecting_) end_collecting(events);
    events.colophon();
  }
  if (!keep_notes_ && s.in_notes(start)) {
    events.skip_line();
    return true;
  }
  line(events, items_, start);
  return true;
}

void BookWalk::line(BookEvents& events, Items items, std::uint32_t start) {
  events.line_start();
  if (collecting_) {
    collect_line(events, items);
    return;
  }
  // A block heading whose opening mark is on this line.
  const auto& blocks = structure_.block_headings;
  while (next_block_ < blocks.size() && blocks[next_block_].open < start) ++next_block_;
  if (next_block_ < blocks.size()) {
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (items[k].kind != Kind::Inline || items[k].start != blocks[next_block_].open) continue;
      if (has_words(items, 0, k)) normal_line(events, items, 0, k);
      events.heading_begin();
      collecting_ = true;
      collect_level_ = blocks[next_block_].level;
      collect_close_ = blocks[next_block_].close;
      collect_label_.clear();
      collect_lines_ = 0;
      ++next_block_;
      collect_line(events, items.subspan(k + 1));
      return;
    }
  }
  normal_line(events, items, 0, items.size());
  events.line_end();
}

bool BookWalk::has_words(Items items, std::size_t b, std::size_t e) const {
  for (std::size_t k = b; k < e; ++k) {
    if (items[k].kind != Kind::Text || !is_white_space_only(run_of(text_, items[k]))) return true;
  }
  return false;
}

// Lines of a block heading, up to its closing mark.
void BookWalk::collect_line(BookEvents& events, Items items) {
  std::size_t end = items.size();
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (items[k].kind == Kind::Inline && items[k].start == collect_close_) {
      end = k;
      break;
    }
  }
  if (has_words(items, 0, end)) {
    events.heading_content(items, 0, end, collect_lines_ == 0);
    if (collect_lines_ > 0) collect_label_.append("\u3000");
    words_.clear();
    append_plain(text_, items.first(end), RubyForm::base, words_);
    collect_label_.append(parse::trim_white_space(words_));
    ++collect_lines_;
  }
  if (end == items.size()) return;
  end_collecting(events);
  if (has_words(items, end + 1, items.size())) normal_line(events, items, end + 1, items.size());
  events.line_end();
}

void BookWalk::end_collecting(BookEvents& events) {
  collecting_ = false;
  if (collect_level_ >= 1 && collect_level_ <= 3 && !collect_label_.empty()) {
    events.heading_end(collect_level_, collect_label_);
  }
}

void BookWalk::normal_line(BookEvents& events, Items items, std::size_t b, std::size_t e) {
  std::size_t first = b;
  while (first < e && is_lead_filler(text_, items[first])) ++first;
  std::size_t last = e;
  while (last > first && is_blank_run(text_, items[last - 1])) --last;
  if (first < last && !has_block(items, b, e)) {
    // A line whose words are the target of its heading hint.
    bool hinted = false;
    for (std::size_t k = first; k < last && !hinted; ++k) {
      hinted = items[k].kind == Kind::Inline && items[k].entry->node.kind == NodeKind::HeadingHint;
    }
    if (hinted) {
      words_.clear();
      for (std::size_t k = first; k < last; ++k) {
        if (items[k].kind == Kind::Inline && items[k].entry->node.kind == NodeKind::HeadingHint) continue;
        append_plain(text_, items.subspan(k, 1), RubyForm::base, words_);
      }
      const std::string_view trimmed = parse::trim_white_space(words_);
      for (std::size_t k = first; k < last; ++k) {
        if (items[k].kind != Kind::Inline || items[k].entry->node.kind != NodeKind::HeadingHint) continue;
        const auto& hint = items[k].entry->node.as<syntax::HeadingHintNode>();
        if (!trimmed.empty() && parse::trim_white_space(hint.target) == trimmed) {
          const std::string label(trimmed);
          const auto level = static_cast<unsigned>(hint.level);
          events.heading_begin();
          events.heading_content(items, first, last, true);
          if (level >= 1 && level <= 3) events.heading_end(level, label);
          return;
        }
      }
    }
    // A line that is one ［＃…見出し］…［＃…見出し終わり］ pair.
    if (last - first >= 2 && items[first].kind == Kind::Inline && items[last - 1].kind == Kind::Inline) {
      const HeadingMarker open = heading_marker(items[first].entry->node);
      const HeadingMarker close = heading_marker(items[last - 1].entry->node);
      if (open.mark == HeadingMark::open && close.mark == HeadingMark::close && open.level == close.level &&
          !has_marker_between(items, first + 1, last - 1)) {
        words_.clear();
        append_plain(text_, items.subspan(first + 1, last - first - 2), RubyForm::base, words_);
        if (!is_white_space_only(words_)) {
          const std::string label(parse::trim_white_space(words_));
          events.heading_begin();
          events.heading_content(items, first + 1, last - 1, true);
          events.heading_end(open.level, label);
          return;
        }
      }
    }
  }
  events.body(items, b, e);
}

// ---------------------------------------------------------------------------

void append_contents_list(std::span<const ContentsEntry> entries, std::string& out) {
  out.append("<ol>\n");
  std::vector<unsigned> open;  // levels of the <li> elements open
  for (const ContentsEntry& e : entries) {
    if (!open.empty() && e.level > open.back()) {
      out.append("\n<ol>\n");
    } else if (!open.empty()) {
      out.append("</li>\n");
      open.pop_back();
      while (!open.empty() && open.back() >= e.level) {
        out.append("</ol>\n</li>\n");
        open.pop_back();
      }
    }
    out.append("<li><a href=\"");
    escape_text(e.href, out);
    out.append("\">");
    escape_text(e.label, out);
    out.append("</a>");
    open.push_back(e.level);
  }
  if (!open.empty()) {
    out.append("</li>\n");
    open.pop_back();
  }
  for (; !open.empty(); open.pop_back()) out.append("</ol>\n</li>\n");
  out.append("</ol>\n");
}

std::string heading_id(std::size_t index) { return "kirune-heading-" + std::to_string(index + 1); }

bool is_styled_heading(const syntax::NodeRef& node) {
  if (node.kind != NodeKind::Annotation) return false;
  const syntax::VocabularyMark& m = node.as<syntax::AnnotationNode>().mark;
  return m.family == syntax::Family::Heading && m.variant != 0;
}

namespace {

// A label longer than this is cut (a heading never closed would hold the
// rest of the text).
constexpr std::size_t kLabelBytes = 256;

}  // namespace

void StyledHeadings::scan(std::string_view text, Items items, std::size_t b, std::size_t e, std::size_t part,
                          std::vector<BookHeading>& headings, std::vector<std::size_t>* opened) {
  if (!open_.empty() && !words_.empty()) words_.append("\u3000");  // a line break inside a block heading
  for (std::size_t k = b; k < e; ++k) {
    const LineItem& it = items[k];
    if (it.kind == Kind::Inline && is_styled_heading(it.entry->node)) {
      const syntax::VocabularyMark& m = it.entry->node.as<syntax::AnnotationNode>().mark;
      if (m.shape == syntax::Shape::Open || m.shape == syntax::Shape::BlockOpen) {
        if (!open_.empty()) label(headings);  // an outer heading's label ends where an inner one begins
        const unsigned level = m.detail >= 1 && m.detail <= 3 ? m.detail : 3;
        open_.push_back(headings.size());
        if (opened != nullptr) opened->push_back(headings.size());
        headings.push_back(BookHeading{level, std::string(), part});
        words_.clear();
      } else if ((m.shape == syntax::Shape::Close || m.shape == syntax::Shape::BlockClose) && !open_.empty()) {
        label(headings);
        open_.pop_back();
        words_.clear();
      }
      continue;
    }
    if (open_.empty() || words_.size() >= kLabelBytes) continue;
    append_plain(text, items.subspan(k, 1), RubyForm::base, words_);
  }
}

void StyledHeadings::label(std::vector<BookHeading>& headings) {
  BookHeading& h = headings[open_.back()];
  if (!h.label.empty()) return;
  std::string_view words = parse::trim_white_space(words_);
  if (words.size() > kLabelBytes) {
    std::size_t cut = kLabelBytes;
    while (cut > 0 && (static_cast<unsigned char>(words[cut]) & 0xC0) == 0x80) --cut;
    words = words.substr(0, cut);
  }
  // A link of the contents needs words.
  h.label = words.empty() ? std::string("見出し") : std::string(words);
}

void StyledHeadings::finish(std::vector<BookHeading>& headings) {
  for (; !open_.empty(); open_.pop_back()) {
    label(headings);
    words_.clear();
  }
}

}  // namespace kirune::render::book
