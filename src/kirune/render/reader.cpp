// Reader renderer. Parse in; a book out: title page, body parts with
// headings, the colophon, images.
//
// The body is written line by line with the fragment's paragraph rules: a
// line break inside a paragraph is <br />, an empty line or a block item
// ends the paragraph. A line is looked at whole before it is written, so a
// line that is a heading becomes one, and a line that is end-aligned or
// indented becomes a block of its own inside its paragraph (no <br /> on
// either side), so that the alignment leaves the paragraph's other lines
// where they are.
#include "kirune/render/reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>

#include "kirune/parse/sanitize.h"
#include "kirune/render/lines.h"
#include "kirune/render/node_html.h"

namespace kirune::render {
namespace {

using syntax::NodeKind;
using Kind = LineItem::Kind;
using Items = std::span<const LineItem>;

constexpr std::array<std::string_view, 4> kLevelNames = {"", "large", "medium", "small"};

void append_base64(std::string_view in, std::string& out) {
  constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const auto v = static_cast<std::uint32_t>(static_cast<unsigned char>(in[i]) << 16 |
                                              static_cast<unsigned char>(in[i + 1]) << 8 |
                                              static_cast<unsigned char>(in[i + 2]));
    out.push_back(kDigits[v >> 18]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(kDigits[(v >> 6) & 63]);
    out.push_back(kDigits[v & 63]);
  }
  if (i < in.size()) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(in[i]) << 16);
    if (i + 1 < in.size()) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i + 1]) << 8);
    out.push_back(kDigits[v >> 18]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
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

bool is_white_space_only(std::string_view s) { return parse::trim_white_space(s).empty(); }

// A heading-class span over part of a line: normalized offsets.
struct Wrap {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  unsigned level = 1;
};

class BookWriter {
 public:
  BookWriter(const parse::ParsedDocument& doc, const ReaderOptions& options, Book& book)
      : text_(doc.normalized), options_(options), book_(book), xhtml_(options.target == ReaderTarget::epub),
        markup_(xhtml_ ? Markup::xhtml : Markup::html), lines_(doc), structure_(find_structure(doc, lines_)) {}

  void run() {
    std::size_t front_index = 0;
    std::vector<std::string> front_html;
    std::vector<std::string> front_plain;
    const TextStructure& s = structure_;
    for (std::size_t n = 0; n < lines_.size(); ++n) {
      const Items items = lines_.items(n);
      const std::uint32_t start = lines_.start(n);
      if (front_index < s.front_lines.size() && start == s.front_lines[front_index]) {
        front_html.emplace_back();
        front_plain.emplace_back();
        unsigned warichu = 0;
        inline_items(items, 0, items.size(), front_html.back(), warichu, true);
        close_warichu(warichu, front_html.back());
        append_plain(text_, items, RubyForm::base, front_plain.back());
        ++front_index;
        continue;
      }
      if (start < s.front_end) continue;  // the blank lines after the first lines
      if (start == s.colophon_start) begin_colophon();
      if (!options_.keep_notes && s.notes_start != kNoOffset && start >= s.notes_start &&
          (s.notes_end == kNoOffset || start < s.notes_end)) {
        skip_line();
        continue;
      }
      line(items, start);
    }
    if (collecting_) end_collecting_as_text();
    finish_part();
    title_page(front_html, front_plain);
  }

 private:
  // ---- paragraphs and blocks, as the fragment writes them ----

  void open_paragraph() {
    if (paragraph_) return;
    if (block_gap_) out_.push_back('\n');
    out_.append("<p>");
    block_gap_ = false;
    paragraph_ = true;
  }

  void close_paragraph() {
    close_warichu(warichu_open_, out_);
    out_.append("</p>\n");
    paragraph_ = false;
    line_block_ = false;
  }

  // Before a block element: end the paragraph, or keep one LF after the
  // previous block element.
  void before_block() {
    if (paragraph_) {
      close_paragraph();
    } else if (block_gap_) {
      out_.push_back('\n');
    }
  }

  void after_block() {
    block_gap_ = true;
    paragraph_ = false;
  }

  // A line break of the source between the last line written and the next:
  // an empty line or a block item ends the paragraph; otherwise, inside a
  // paragraph, it is <br />, or only a line feed next to a line that is a
  // block of its own.
  void resolve_line_break(bool ends_paragraph, bool next_is_block = false) {
    if (!pending_break_) return;
    pending_break_ = false;
    if (ends_paragraph) {
      if (paragraph_) {
        close_paragraph();
        block_gap_ = false;
      }
    } else if (paragraph_) {
      out_.append(line_block_ || next_is_block ? "\n" : "<br />\n");
    }
  }

  void skip_line() { resolve_line_break(true); }

  // ---- parts ----

  bool part_has_content() const { return out_.size() > reopened_size_; }

  bool may_split() const {
    return xhtml_ && !colophon_ && warichu_open_ == 0 && !wrap_open_ && !line_open_ && part_has_content();
  }

  void close_containers_for_split() {
    for (std::size_t i = 0; i < containers_.size(); ++i) {
      before_block();
      out_.append("</div>");
      after_block();
    }
  }

  // Ends the part here and starts the next inside the same containers.
  void split_part() {
    if (paragraph_) close_paragraph();
    close_containers_for_split();
    book_.parts.push_back(BookPart{false, std::move(out_)});
    out_.clear();
    paragraph_ = false;
    block_gap_ = false;
    for (const std::string& tag : containers_) {
      if (block_gap_) out_.push_back('\n');
      out_.append(tag);
      block_gap_ = true;
    }
    reopened_size_ = out_.size();
  }

  void split_if_full() {
    if (out_.size() >= options_.part_size && may_split()) split_part();
  }

  void finish_part() {
    resolve_line_break(true);
    if (paragraph_) close_paragraph();
    close_containers_for_split();
    containers_.clear();
    flat_containers_ = 0;
    book_.parts.push_back(BookPart{colophon_, std::move(out_)});
    out_.clear();
    paragraph_ = false;
    block_gap_ = false;
    reopened_size_ = 0;
  }

  void begin_colophon() {
    if (colophon_) return;
    if (collecting_) end_collecting_as_text();
    finish_part();
    colophon_ = true;
  }

  // ---- one line ----

  void line(Items items, std::uint32_t start) {
    if (pending_break_ && xhtml_ && out_.size() >= options_.part_size && may_split()) {
      resolve_line_break(true);
      split_part();
    }
    if (collecting_) {
      collect_line(items);
      return;
    }
    // A block heading whose opening mark is on this line.
    const auto& blocks = structure_.block_headings;
    while (next_block_ < blocks.size() && blocks[next_block_].open < start) ++next_block_;
    if (next_block_ < blocks.size()) {
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k].kind != Kind::Inline || items[k].start != blocks[next_block_].open) continue;
        if (has_words(items, 0, k)) normal_line(items, 0, k);
        resolve_line_break(true);
        collecting_ = true;
        collect_level_ = blocks[next_block_].level;
        collect_close_ = blocks[next_block_].close;
        collect_html_.clear();
        collect_label_.clear();
        collect_lines_ = 0;
        ++next_block_;
        collect_line(items.subspan(k + 1));
        return;
      }
    }
    normal_line(items, 0, items.size());
    pending_break_ = true;
  }

  bool has_words(Items items, std::size_t b, std::size_t e) const {
    for (std::size_t k = b; k < e; ++k) {
      if (items[k].kind != Kind::Text) return true;
      if (!is_white_space_only(text_.substr(items[k].start, items[k].end - items[k].start))) return true;
    }
    return false;
  }

  // Lines of a block heading, up to its closing mark.
  void collect_line(Items items) {
    std::size_t end = items.size();
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (items[k].kind == Kind::Inline && items[k].start == collect_close_) {
        end = k;
        break;
      }
    }
    if (has_words(items, 0, end)) {
      if (collect_lines_ > 0) {
        collect_html_.append("<br />");
        collect_label_.append("\u3000");
      }
      heading_content(items, 0, end, collect_html_);
      std::string plain;
      append_plain(text_, items.first(end), RubyForm::base, plain);
      collect_label_.append(parse::trim_white_space(plain));
      ++collect_lines_;
    }
    if (end == items.size()) return;
    collecting_ = false;
    emit_heading(collect_level_, collect_html_, collect_label_);
    if (has_words(items, end + 1, items.size())) {
      normal_line(items, end + 1, items.size());
    }
    pending_break_ = true;
  }

  // The text ended (or the colophon began) inside a block heading: what was
  // collected is written as a heading all the same.
  void end_collecting_as_text() {
    collecting_ = false;
    emit_heading(collect_level_, collect_html_, collect_label_);
  }

  // Leading white space and single-line indents, which a heading line may
  // carry in front of its words.
  bool is_lead_filler(const LineItem& it) const {
    if (it.kind == Kind::Text) return is_white_space_only(text_.substr(it.start, it.end - it.start));
    return it.kind == Kind::Inline && it.entry->node.kind == NodeKind::Indent;
  }

  bool has_block(Items items, std::size_t b, std::size_t e) const {
    for (std::size_t k = b; k < e; ++k) {
      if (items[k].is_block_like()) return true;
    }
    return false;
  }

  void normal_line(Items items, std::size_t b, std::size_t e) {
    std::size_t first = b;
    while (first < e && is_lead_filler(items[first])) ++first;
    std::size_t last = e;
    while (last > first && items[last - 1].kind == Kind::Text &&
           is_white_space_only(text_.substr(items[last - 1].start, items[last - 1].end - items[last - 1].start))) {
      --last;
    }
    if (first < last && !has_block(items, b, e)) {
      // A line whose words are the target of its heading hint.
      std::string words;
      for (std::size_t k = first; k < last; ++k) {
        if (items[k].kind == Kind::Inline && items[k].entry->node.kind == NodeKind::HeadingHint) continue;
        append_plain(text_, items.subspan(k, 1), RubyForm::base, words);
      }
      const std::string_view trimmed = parse::trim_white_space(words);
      for (std::size_t k = first; k < last; ++k) {
        if (items[k].kind != Kind::Inline || items[k].entry->node.kind != NodeKind::HeadingHint) continue;
        const auto& hint = items[k].entry->node.as<syntax::HeadingHintNode>();
        if (!trimmed.empty() && parse::trim_white_space(hint.target) == trimmed) {
          resolve_line_break(true);
          std::string html;
          heading_content(items, first, last, html);
          emit_heading(static_cast<unsigned>(hint.level), html, std::string(trimmed));
          return;
        }
      }
      // A line that is one ［＃…見出し］…［＃…見出し終わり］ pair.
      if (last - first >= 2 && items[first].kind == Kind::Inline && items[last - 1].kind == Kind::Inline) {
        const HeadingMarker open = heading_marker(items[first].entry->node);
        const HeadingMarker close = heading_marker(items[last - 1].entry->node);
        if (open.mark == HeadingMark::open && close.mark == HeadingMark::close && open.level == close.level &&
            !has_marker_between(items, first + 1, last - 1)) {
          std::string label;
          append_plain(text_, items.subspan(first + 1, last - first - 2), RubyForm::base, label);
          if (!is_white_space_only(label)) {
            resolve_line_break(true);
            std::string html;
            heading_content(items, first + 1, last - 1, html);
            emit_heading(open.level, html, std::string(parse::trim_white_space(label)));
            return;
          }
        }
      }
    }
    const bool ends_paragraph = b == e || items[b].is_block_like();
    find_wraps(items, b, e);
    const LineMark mark = line_mark(items, b, e);
    resolve_line_break(ends_paragraph, mark.kind != LineMark::none);
    if (mark.kind == LineMark::none) {
      write_items(items, b, e);
      line_block_ = false;
      return;
    }
    write_marked_line(items, b, e, mark);
  }

  // ---- a line that is a block of its own ----

  struct LineMark {
    enum Kind : std::uint8_t { none, align_end, align_end_tail, indent };
    Kind kind = none;
    unsigned amount = 0;
    std::size_t at = 0;  // the item holding the mark
  };

  // An end alignment anywhere in the line (the first one), else a
  // single-line indent as its first item. A line with a block item, or one
  // that begins inside a warichu, is written as the fragment writes it.
  LineMark line_mark(Items items, std::size_t b, std::size_t e) const {
    LineMark mark;
    if (b == e || warichu_open_ > 0 || has_block(items, b, e)) return mark;
    for (std::size_t k = b; k < e; ++k) {
      if (items[k].kind == Kind::Inline && items[k].entry->node.kind == NodeKind::AlignEnd) {
        mark.amount = items[k].entry->node.amount;
        mark.at = k;
        // With words on both sides of the mark, those after it go to the
        // end (a heading span may not cross into them); else the whole line.
        bool before = false;
        for (std::size_t j = b; j < k && !before; ++j) before = !is_lead_filler(items[j]);
        const bool tail = before && has_words(items, k + 1, e) && wraps_.empty();
        mark.kind = tail ? LineMark::align_end_tail : LineMark::align_end;
        return mark;
      }
    }
    if (items[b].kind == Kind::Inline && items[b].entry->node.kind == NodeKind::Indent) {
      mark.kind = LineMark::indent;
      mark.amount = items[b].entry->node.amount;
      mark.at = b;
    }
    return mark;
  }

  void amount_class(std::string_view prefix, unsigned amount) {
    if (amount == 0) return;
    out_.push_back(' ');
    out_.append(prefix);
    out_.append(std::to_string(amount));
  }

  // <span class="kirune-line …"> around the line, shown as a block: end
  // alignment of the whole line, or of the words after the mark (a float at
  // the line's end), or an indent of the whole line in place of the
  // fragment's indent space.
  void write_marked_line(Items items, std::size_t b, std::size_t e, const LineMark& mark) {
    open_paragraph();
    out_.append("<span class=\"kirune-line");
    if (mark.kind == LineMark::align_end) {
      out_.append(" kirune-line-align-end");
      amount_class("kirune-line-align-end-", mark.amount);
      out_.append("\" data-offset=\"");
      out_.append(std::to_string(mark.amount));
    } else if (mark.kind == LineMark::indent) {
      out_.append(" kirune-line-indent");
      amount_class("kirune-line-indent-", mark.amount);
      out_.append("\" data-amount=\"");
      out_.append(std::to_string(mark.amount));
    }
    out_.append("\">");
    line_open_ = true;
    if (mark.kind == LineMark::align_end_tail) {
      write_items(items, b, mark.at + 1);
      close_warichu(warichu_open_, out_);
      out_.append("<span class=\"kirune-align-end-tail");
      amount_class("kirune-align-end-tail-", mark.amount);
      out_.append("\">");
      write_items(items, mark.at + 1, e);
      close_warichu(warichu_open_, out_);
      out_.append("</span>");
    } else {
      write_items(items, mark.kind == LineMark::indent ? b + 1 : b, e);
      close_warichu(warichu_open_, out_);
    }
    out_.append("</span>");
    line_open_ = false;
    line_block_ = true;
  }

  bool has_marker_between(Items items, std::size_t b, std::size_t e) const {
    for (std::size_t k = b; k < e; ++k) {
      if (items[k].kind == Kind::Inline && heading_marker(items[k].entry->node).mark != HeadingMark::none) return true;
    }
    return false;
  }

  // Parts of a line that a heading names without being the whole line: a
  // hint's target found in the words before it (since the previous hint),
  // and ［＃…見出し］…［＃…見出し終わり］ pairs inside the line.
  void find_wraps(Items items, std::size_t b, std::size_t e) {
    wraps_.clear();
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
      append_plain(text_, items.subspan(k, 1), RubyForm::base, words_);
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
            wraps_.push_back(Wrap{nf, nt, static_cast<unsigned>(hint.level)});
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
        wraps_.push_back(Wrap{o.end, it.start, m.level});
        consumed_.push_back(o.start);
        consumed_.push_back(it.start);
        open_marker = {};
      }
    }
    std::sort(wraps_.begin(), wraps_.end(), [](const Wrap& x, const Wrap& y) { return x.from < y.from; });
    // Overlapping wraps cannot both be elements: the earlier one stays.
    std::size_t kept = 0;
    for (const Wrap& w : wraps_) {
      if (w.from >= w.to) continue;
      if (kept > 0 && w.from < wraps_[kept - 1].to) continue;
      wraps_[kept++] = w;
    }
    wraps_.resize(kept);
    std::sort(consumed_.begin(), consumed_.end());
  }

  // The normalized offset where position `pos` of the line's words stands:
  // inside a text run, or at the edge of a node (never inside one).
  bool offset_of(Items items, std::size_t pos, bool is_end, std::uint32_t& out) const {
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

  // ---- writing items ----

  void open_wrap(unsigned level) {
    open_paragraph();
    out_.append("<span class=\"kirune-heading kirune-heading-");
    out_.append(kLevelNames[level]);
    out_.append("\">");
    wrap_open_ = true;
  }

  void close_wrap() {
    out_.append("</span>");
    wrap_open_ = false;
    ++next_wrap_;
  }

  // Opens or closes wraps at offset `pos`.
  void wrap_events(std::uint32_t pos) {
    if (wrap_open_ && wraps_[next_wrap_].to == pos) close_wrap();
    if (!wrap_open_ && next_wrap_ < wraps_.size() && wraps_[next_wrap_].from == pos) open_wrap(wraps_[next_wrap_].level);
  }

  void write_items(Items items, std::size_t b, std::size_t e) {
    next_wrap_ = 0;
    wrap_open_ = false;
    for (std::size_t k = b; k < e; ++k) {
      const LineItem& it = items[k];
      wrap_events(it.start);
      switch (it.kind) {
        case Kind::Text: text_run(it.start, it.end); break;
        case Kind::Inline: inline_item(it); break;
        case Kind::Block:
          if (wrap_open_) close_wrap();
          block_item(it.entry->node);
          break;
        case Kind::ContainerOpen:
          if (wrap_open_) close_wrap();
          container_open(*it.entry);
          break;
        case Kind::ContainerClose:
          if (wrap_open_) close_wrap();
          container_close();
          break;
      }
      split_if_full();
    }
    if (wrap_open_) close_wrap();
  }

  void text_run(std::uint32_t start, std::uint32_t end) {
    std::uint32_t pos = start;
    while (pos < end) {
      // The next wrap edge inside the run.
      std::uint32_t stop = end;
      if (wrap_open_ && wraps_[next_wrap_].to > pos && wraps_[next_wrap_].to < stop) stop = wraps_[next_wrap_].to;
      if (!wrap_open_ && next_wrap_ < wraps_.size() && wraps_[next_wrap_].from > pos && wraps_[next_wrap_].from < stop) {
        stop = wraps_[next_wrap_].from;
      }
      // A run longer than what the part has room for is cut at a character
      // boundary, so that the part can end there.
      if (xhtml_ && !colophon_) {
        const std::size_t room = out_.size() < options_.part_size ? options_.part_size - out_.size() : 0;
        const auto piece = static_cast<std::uint32_t>(std::max<std::size_t>(room, 4096));
        if (stop - pos > piece) {
          std::uint32_t cut = pos + piece;
          while (cut > pos && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) --cut;
          if (cut > pos) stop = cut;
        }
      }
      open_paragraph();
      escape_text(text_.substr(pos, stop - pos), out_);
      pos = stop;
      if (pos < end) {
        if (out_.size() >= options_.part_size && may_split()) {
          split_part();
          open_paragraph();
        }
        wrap_events(pos);
      }
    }
  }

  bool consumed(std::uint32_t offset) const { return std::binary_search(consumed_.begin(), consumed_.end(), offset); }

  void inline_item(const LineItem& it) {
    const syntax::NodeRef& node = it.entry->node;
    if (node.kind == NodeKind::HeadingHint || consumed(it.start)) {
      // The hint's words stand in the line; a used mark writes nothing. A
      // hint alone on a line opens no paragraph.
      return;
    }
    open_paragraph();
    inline_node(node, out_, warichu_open_);
  }

  void inline_node(const syntax::NodeRef& node, std::string& out, unsigned& warichu) {
    render_node(node, out, warichu, markup_);
  }

  // Items [b, e) as inline HTML into `out` (a title line, a heading).
  void inline_items(Items items, std::size_t b, std::size_t e, std::string& out,
                    unsigned& warichu, bool trim) {
    std::size_t first = b;
    std::size_t last = e;
    if (trim) {
      while (first < last && items[first].kind == Kind::Text &&
             is_white_space_only(text_.substr(items[first].start, items[first].end - items[first].start))) {
        ++first;
      }
      while (last > first && items[last - 1].kind == Kind::Text &&
             is_white_space_only(text_.substr(items[last - 1].start, items[last - 1].end - items[last - 1].start))) {
        --last;
      }
    }
    for (std::size_t k = first; k < last; ++k) {
      const LineItem& it = items[k];
      if (it.kind == Kind::Text) {
        std::string_view s = text_.substr(it.start, it.end - it.start);
        if (trim && k == first) s = std::string_view(parse::trim_white_space(s).data(), s.data() + s.size() - parse::trim_white_space(s).data());
        if (trim && k + 1 == last) s = s.substr(0, static_cast<std::size_t>(parse::trim_white_space(s).data() + parse::trim_white_space(s).size() - s.data()));
        escape_text(s, out);
      } else if (it.kind == Kind::Inline) {
        const syntax::NodeRef& node = it.entry->node;
        if (node.kind == NodeKind::HeadingHint || node.kind == NodeKind::Indent) continue;
        if (heading_marker(node).mark != HeadingMark::none) continue;
        inline_node(node, out, warichu);
      }
    }
  }

  void heading_content(Items items, std::size_t b, std::size_t e, std::string& out) {
    std::size_t first = b;
    while (first < e && is_lead_filler(items[first])) ++first;
    unsigned warichu = 0;
    inline_items(items, first, e, out, warichu, true);
    close_warichu(warichu, out);
  }

  void emit_heading(unsigned level, const std::string& html, const std::string& label) {
    if (level < 1 || level > 3 || label.empty()) return;
    if (xhtml_ && level == structure_.top_level && may_split()) split_part();
    before_block();
    std::string id = "kirune-heading-" + std::to_string(book_.headings.size() + 1);
    const char digit = static_cast<char>('1' + level);
    out_.append("<h");
    out_.push_back(digit);
    out_.append(" class=\"kirune-heading kirune-heading-");
    out_.append(kLevelNames[level]);
    out_.append("\" id=\"");
    out_.append(id);
    out_.append("\">");
    out_.append(html);
    out_.append("</h");
    out_.push_back(digit);
    out_.push_back('>');
    after_block();
    book_.headings.push_back(BookHeading{level, std::move(id), label, book_.parts.size()});
  }

  void block_item(const syntax::NodeRef& node) {
    switch (node.kind) {
      case NodeKind::PageBreak:
        if (xhtml_ && !colophon_) return new_page();
        break;
      case NodeKind::SectionBreak:
        // 改丁 and 改見開き start a new page; 改段 stays a column break.
        if (xhtml_ && !colophon_ && node.break_kind != syntax::SectionBreakKind::Dan) {
          return new_page();
        }
        break;
      case NodeKind::Sashie:
        before_block();
        illustration(node.as<syntax::SashieNode>().file);
        after_block();
        return;
      default:
        break;
    }
    before_block();
    render_node(node, out_);
    after_block();
  }

  // EPUB: a page break begins the next part.
  void new_page() {
    if (paragraph_) close_paragraph();
    if (part_has_content() && warichu_open_ == 0) {
      split_part();
    } else {
      after_block();
    }
  }

  void container_open(const parse::RegistryEntry& e) {
    before_block();
    if (xhtml_ && containers_.size() >= options_.max_container_depth) {
      ++flat_containers_;
    } else {
      std::string tag;
      render_node(syntax::NodeRef::container(e.container, e.amount), tag);
      out_.append(tag);
      containers_.push_back(std::move(tag));
    }
    after_block();
  }

  void container_close() {
    if (flat_containers_ > 0) {
      --flat_containers_;
      before_block();
      after_block();
      return;
    }
    // A close with no open container would end an element it did not open:
    // it is dropped. The line feeds around it still end the paragraph, as in
    // the fragment.
    if (containers_.empty()) {
      if (paragraph_) {
        close_paragraph();
        block_gap_ = false;
      }
      return;
    }
    before_block();
    out_.append("</div>");
    containers_.pop_back();
    after_block();
  }

  // ---- illustrations ----

  void warn(const std::string& line) {
    if (options_.warn != nullptr && *options_.warn) (*options_.warn)(line);
  }

  void illustration(std::string_view name) {
    const std::string key(name);
    auto found = images_.find(key);
    if (found == images_.end()) {
      int index = -1;
      std::optional<std::string> bytes;
      if (options_.images != nullptr) bytes = options_.images->read(name);
      if (!bytes) {
        warn("illustration " + key + " not found");
      } else if (image_media_type(*bytes).empty()) {
        warn("illustration " + key + " is not a PNG, JPEG or GIF image");
      } else {
        index = static_cast<int>(book_.images.size());
        BookImage img;
        img.name = key;
        img.media_type = std::string(image_media_type(*bytes));
        const std::string_view ext = img.media_type == "image/png" ? ".png" : img.media_type == "image/gif" ? ".gif" : ".jpg";
        char num[16];
        std::snprintf(num, sizeof num, "%03d", index + 1);
        img.package_name = std::string("images/image") + num + std::string(ext);
        img.bytes = std::move(*bytes);
        book_.images.push_back(std::move(img));
      }
      found = images_.emplace(key, index).first;
    }
    if (found->second < 0) {
      out_.append("<div class=\"kirune-sashie kirune-sashie-missing\">挿絵（");
      escape_text(name, out_);
      out_.append("）</div>");
      return;
    }
    const BookImage& img = book_.images[static_cast<std::size_t>(found->second)];
    out_.append("<div class=\"kirune-sashie\"><img src=\"");
    if (xhtml_) {
      out_.append(img.package_name);
    } else {
      out_.append("data:");
      out_.append(img.media_type);
      out_.append(";base64,");
      append_base64(img.bytes, out_);
    }
    out_.append("\" alt=\"挿絵\" /></div>");
  }

  // ---- the title page ----

  void title_page(std::vector<std::string>& html, const std::vector<std::string>& plain) {
    if (!options_.title.empty()) {
      book_.title = options_.title;
      if (html.empty()) html.emplace_back();
      html[0].clear();
      escape_text(options_.title, html[0]);
    } else if (!plain.empty()) {
      book_.title = std::string(parse::trim_white_space(plain[0]));
    }
    if (!options_.author.empty()) {
      book_.author = options_.author;
      if (html.size() < 2) html.resize(2);
      html[1].clear();
      escape_text(options_.author, html[1]);
    } else if (plain.size() >= 2) {
      book_.author = std::string(parse::trim_white_space(plain[1]));
    }
    if (book_.title.empty()) return;
    std::string& out = book_.title_page;
    out.append("<section class=\"kirune-title-page\"");
    if (xhtml_) out.append(" epub:type=\"titlepage\"");
    out.append(">\n<h1 class=\"kirune-title\">");
    out.append(html[0]);
    out.append("</h1>\n");
    for (std::size_t i = 1; i < html.size(); ++i) {
      if (html[i].empty()) continue;
      out.append(i == 1 ? "<p class=\"kirune-author\">" : "<p class=\"kirune-front-line\">");
      out.append(html[i]);
      out.append("</p>\n");
    }
    out.append("</section>\n");
  }

  std::string_view text_;
  const ReaderOptions& options_;
  Book& book_;
  bool xhtml_;
  Markup markup_;
  Lines lines_;
  TextStructure structure_;

  std::string out_;  // the part being written
  std::size_t reopened_size_ = 0;
  bool paragraph_ = false;
  bool block_gap_ = false;
  bool pending_break_ = false;
  bool colophon_ = false;
  unsigned warichu_open_ = 0;
  bool line_open_ = false;   // a line's <span class="kirune-line"> is open
  bool line_block_ = false;  // the last line of the paragraph was a block
  std::vector<std::string> containers_;  // opening tags of the containers open
  std::size_t flat_containers_ = 0;      // open beyond the depth limit

  std::size_t next_block_ = 0;
  bool collecting_ = false;
  unsigned collect_level_ = 1;
  std::uint32_t collect_close_ = 0;
  std::string collect_html_;
  std::string collect_label_;
  std::size_t collect_lines_ = 0;

  std::vector<Wrap> wraps_;
  std::size_t next_wrap_ = 0;
  bool wrap_open_ = false;
  std::vector<std::uint32_t> consumed_;
  std::string words_;
  std::vector<std::size_t> piece_starts_;
  std::vector<std::size_t> piece_items_;
  std::vector<std::size_t> kmp_;

  std::unordered_map<std::string, int> images_;  // name -> index in book_.images, -1 when unusable
};

}  // namespace

Book read_book(const parse::ParsedDocument& doc, const ReaderOptions& options) {
  Book book;
  BookWriter(doc, options, book).run();
  return book;
}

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

void make_xml_safe(std::string& text) {
  // Eight bytes at a time: a word with no byte below 0x20 and no 0xEF byte
  // (the lead byte of U+FFFE and U+FFFF) needs nothing. Most texts need
  // nothing at all and are not copied.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::size_t n = text.size();
  const auto bad_at = [&](std::size_t i) -> std::size_t {  // bytes to replace at i, or 0
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n') return 1;
    if (c == 0xEF && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
      return 3;
    }
    return 0;
  };
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      const std::uint64_t low = (w - kOnes * 0x20) & ~w & kHigh;
      const std::uint64_t x = w ^ (kOnes * 0xEF);
      const std::uint64_t ef = (x - kOnes) & ~x & kHigh;
      if ((low | ef) == 0) {
        i += 8;
        continue;
      }
    }
    if (bad_at(i) != 0) break;
    ++i;
  }
  if (i >= n) return;
  std::string out;
  out.reserve(n + 16);
  out.append(text, 0, i);
  while (i < n) {
    const std::size_t bad = bad_at(i);
    if (bad != 0) {
      out.append("\xEF\xBF\xBD");
      i += bad;
    } else {
      out.push_back(text[i++]);
    }
  }
  text = std::move(out);
}

std::string_view image_media_type(std::string_view b) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  // The header each format's readers look at first must be there, with a
  // size that is not zero.
  if (b.starts_with("\x89PNG\r\n\x1A\n")) {
    if (b.size() < 33 || b.substr(8, 8) != std::string_view("\0\0\0\x0DIHDR", 8)) return {};
    const bool sized = (byte(16) | byte(17) | byte(18) | byte(19)) != 0 && (byte(20) | byte(21) | byte(22) | byte(23)) != 0;
    return sized ? "image/png" : std::string_view{};
  }
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) {
    if (b.size() < 13) return {};
    return (byte(6) | byte(7)) != 0 && (byte(8) | byte(9)) != 0 ? "image/gif" : std::string_view{};
  }
  if (b.starts_with("\xFF\xD8")) {
    // Segments up to the first start-of-frame, which holds the size.
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
      if (byte(i) != 0xFF) return {};
      const unsigned marker = byte(i + 1);
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
        i += 2;
        continue;
      }
      const std::size_t length = byte(i + 2) << 8 | byte(i + 3);
      if (length < 2) return {};
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        if (length < 7 || i + 9 > b.size()) return {};
        const bool sized = (byte(i + 5) | byte(i + 6)) != 0 && (byte(i + 7) | byte(i + 8)) != 0;
        return sized ? "image/jpeg" : std::string_view{};
      }
      if (marker == 0xD9 || marker == 0xDA) return {};  // image data before any frame header
      i += 2 + length;
    }
    return {};
  }
  return {};
}

}  // namespace kirune::render
