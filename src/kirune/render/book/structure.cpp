// The title page, the walk over the body by role, and the contents. Parse,
// lines and the text's structure in; HTML and one event stream per line out.
#include "kirune/render/book/structure.h"

#include <algorithm>
#include <array>

#include "kirune/scan/search.h"
#include "kirune/scan/lines.h"

namespace kirune::render::book {
namespace {

using parse::EntryTag;
using syntax::NodeKind;
using Kind = LineItem::Kind;

// An unstyled heading mark, which the book writes as an element of its own
// or leaves out: never as the fragment writes it.
bool is_heading_mark(const syntax::NodeRef& node) {
  // The kind is tested before the cast, since as<AnnotationNode>() fits only a node of that kind.
  if (node.kind != NodeKind::annotation) return false;
  const auto& a = node.as<syntax::AnnotationNode>();
  return a.subkind == syntax::AnnotationKind::Verbatim && a.heading_level > 0;
}

// Start and end are offsets into this same text, and the result is a view of it, not a copy. The
// pointer arithmetic in append_inline_items needs that.
std::string_view run_of(std::string_view text, const LineItem& it) { return text.substr(it.start, it.end - it.start); }

}  // namespace

// ---------------------------------------------------------------------------

void append_inline_items(std::string_view text, Items items, std::size_t b, std::size_t e, bool trim, Markup markup,
                         unsigned& warichu, std::string& out) {
  std::size_t first = b;
  std::size_t last = e;
  // Whole blank items go first. On a line that is blank throughout, first meets last and nothing
  // is written.
  if (trim) {
    while (first < last && parse::is_blank_run(text, items[first])) ++first;
    while (last > first && parse::is_blank_run(text, items[last - 1])) --last;
  }
  for (std::size_t k = first; k < last; ++k) {
    const LineItem& it = items[k];
    if (it.kind == Kind::Text) {
      std::string_view s = run_of(text, it);
      // Only the front is cut here: for "  ab " the trimmed view t is "ab", and s then runs from
      // t's first byte to its own old end, "ab ". An item that is both first and last goes through
      // the next test too, which cuts the end.
      if (trim && k == first) {
        const std::string_view t = scan::trim_white_space(s);
        s = std::string_view(t.data(), static_cast<std::size_t>(s.data() + s.size() - t.data()));
      }
      if (trim && k + 1 == last) {
        const std::string_view t = scan::trim_white_space(s);
        s = s.substr(0, static_cast<std::size_t>(t.data() + t.size() - s.data()));
      }
      escape_text(s, out, markup);
    } else if (it.kind == Kind::Inline) {
      const syntax::NodeRef& node = it.entry->node;
      if (node.kind == NodeKind::heading_hint || node.kind == NodeKind::indent) continue;
      if (is_heading_mark(node)) continue;
      // The count of open warichu spans passes from node to node through the reference, so the
      // caller must close what is still open after the last item, as read_front_matter does for
      // each line.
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
    // The cursor only moves forward, so front_lines has to be in text order for one pass to find
    // them all. With the index tested first, no line is read after the last front line.
    while (index < structure.front_lines.size() && lines.next(items, start)) {
      if (start != structure.front_lines[index]) continue;
      // Each match adds one entry to the HTML lines and one to `plain`, so an index means the same
      // line in both.
      std::string& html = front.lines.emplace_back();
      unsigned warichu = 0;
      append_inline_items(doc.normalized, items, 0, items.size(), true, markup, warichu, html);
      close_warichu(warichu, html);
      append_plain(doc.normalized, items, RubyText::base, plain.emplace_back());
      ++index;
    }
  }
  std::vector<std::string>& html = front.lines;
  if (!title.empty()) {
    front.title = title;
    // A text without front lines still gets a first line to hold the given title. Lines after the
    // one replaced stay as they were read.
    if (html.empty()) html.emplace_back();
    html[0].clear();
    escape_text(title, html[0], markup);
  } else if (!plain.empty()) {
    front.title = std::string(scan::trim_white_space(plain[0]));
  }
  if (!author.empty()) {
    front.author = author;
    // With an author but no second line, the list grows to two, so that the author stands at index
    // 1, where append_title_page expects it.
    if (html.size() < 2) html.resize(2);
    html[1].clear();
    escape_text(author, html[1], markup);
  } else if (plain.size() >= 2) {
    front.author = std::string(scan::trim_white_space(plain[1]));
  }
  return front;
}

void append_title_page(const FrontMatter& front, std::string_view attributes, std::string& out) {
  // A title that is not empty implies that lines[0] exists: read_front_matter either wrote it
  // there or took the title from it.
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

BookWalk::BookWalk(const parse::ParsedDocument& doc, const TextStructure& structure, bool keep_notes)
    : text_(doc.normalized), structure_(structure), keep_notes_(keep_notes), cursor_(doc) {}

bool BookWalk::step(BookEvents& events) {
  if (done_) return false;
  std::uint32_t start = 0;
  if (!cursor_.next(items_, start)) {
    // The text ended inside a block heading: what was collected is a
    // heading all the same.
    if (collecting_ != nullptr) end_collecting(events);
    done_ = true;
    return false;
  }
  const TextStructure& s = structure_;
  // These lines cause no event, yet the step counts as done, so the caller goes on.
  if (start < s.front_end) return true;  // the front lines and the blank lines after them
  // A block heading without its closing mark ends here, before the writer is told of the colophon.
  // The line itself is not used up: it goes on to line() below as the colophon's first.
  if (start == s.colophon_start) {
    if (collecting_ != nullptr) end_collecting(events);
    events.colophon();
  }
  if (!keep_notes_ && s.in_notes(start)) {
    events.skip_line();
    return true;
  }
  line(events, items_, start);
  return true;
}

const parse::HeadingRecord* BookWalk::next_heading(std::uint32_t from) {
  const std::vector<parse::HeadingRecord>& all = structure_.headings;
  // The index moves forward and never back, so calls must come with `from` in text order. The
  // heading found is not consumed; the caller steps past it once it has been written.
  while (next_heading_ < all.size() && (all[next_heading_].from < from || all[next_heading_].within_line ||
                                        all[next_heading_].style != syntax::HeadingStyle::Normal)) {
    ++next_heading_;
  }
  return next_heading_ < all.size() ? &all[next_heading_] : nullptr;
}

void BookWalk::line(BookEvents& events, Items items, std::uint32_t start) {
  events.line_start();
  if (collecting_ != nullptr) {
    collect_line(events, items);
    return;
  }
  // A block heading whose opening mark is on this line.
  const std::uint32_t line_end = items.empty() ? start : items.back().end;
  const std::vector<parse::HeadingRecord>& all = structure_.headings;
  // The call comes before next_heading_ is read, because it may move that index. The loop then
  // looks ahead with its own i, so line headings passed over here are still there for normal_line.
  for (std::size_t i = next_heading(start) == nullptr ? all.size() : next_heading_;
       i < all.size() && all[i].from < line_end; ++i) {
    if (all[i].shape != parse::HeadingShape::block || all[i].within_line ||
        all[i].style != syntax::HeadingStyle::Normal) {
      continue;
    }
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (items[k].kind != Kind::Inline || items[k].start != all[i].from) continue;
      // Words before the opening mark go out as a line of their own, or as a heading if they are
      // one, before the block heading begins.
      if (has_words(items, 0, k)) normal_line(events, items, 0, k);
      events.heading_begin();
      collecting_ = &all[i];
      // Set after normal_line, which may have moved the index itself.
      next_heading_ = i + 1;
      collect_lines_ = 0;
      // The rest of the opening line is read like the lines that follow, so a heading closed on
      // the same line ends at once. The line_end event is left to collect_line.
      collect_line(events, items.subspan(k + 1));
      return;
    }
    break;
  }
  normal_line(events, items, 0, items.size());
  events.line_end();
}

bool BookWalk::has_words(Items items, std::size_t b, std::size_t e) const {
  for (std::size_t k = b; k < e; ++k) {
    if (!parse::is_blank_run(text_, items[k])) return true;
  }
  return false;
}

// Lines of a block heading, up to its closing mark.
void BookWalk::collect_line(BookEvents& events, Items items) {
  // The full size stands for "no closing mark on this line".
  std::size_t end = items.size();
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (items[k].kind == Kind::Inline && items[k].start == collecting_->to) {
      end = k;
      break;
    }
  }
  if (has_words(items, 0, end)) {
    events.heading_content(items, 0, end, collect_lines_ == 0);
    ++collect_lines_;
  }
  // Without the closing mark the heading goes on: no line_end is sent, and collecting_ stays set
  // for the next step.
  if (end == items.size()) return;
  end_collecting(events);
  if (has_words(items, end + 1, items.size())) normal_line(events, items, end + 1, items.size());
  events.line_end();
}

void BookWalk::end_collecting(BookEvents& events) {
  const parse::HeadingRecord* heading = collecting_;
  // Cleared before the event goes out, so the walk is already back to normal lines when text after
  // the closing mark is handled.
  collecting_ = nullptr;
  if (!heading->label.empty()) events.heading_end(*heading);
}

void BookWalk::normal_line(BookEvents& events, Items items, std::size_t b, std::size_t e) {
  // A line, or the part of it before a block heading, that is a heading.
  if (b < e) {
    const parse::HeadingRecord* h = next_heading(items[b].start);
    if (h != nullptr && h->shape != parse::HeadingShape::block && h->from < items[e - 1].end) {
      // The heading's content is the run of items lying wholly within [from, to]; an item that
      // ends past `to` stops it.
      std::size_t first = b;
      while (first < e && items[first].start < h->from) ++first;
      std::size_t last = first;
      while (last < e && items[last].end <= h->to) ++last;
      ++next_heading_;
      events.heading_begin();
      events.heading_content(items, first, last, true);
      events.heading_end(*h);
      return;
    }
  }
  events.body(items, b, e);
}

// ---------------------------------------------------------------------------

void append_contents_list(std::span<const ContentsEntry> entries, Markup markup, std::string& out) {
  out.append("<ol>\n");
  std::vector<unsigned> open;  // levels of the <li> elements open
  for (const ContentsEntry& e : entries) {
    // A deeper entry leaves the <li> before it open and nests a list in it. A jump from 1 to 3
    // opens one list, not two.
    if (!open.empty() && e.level > open.back()) {
      out.append("\n<ol>\n");
    } else if (!open.empty()) {
      out.append("</li>\n");
      open.pop_back();
      // Each level popped here closes one nested list and the entry holding it. For levels 1, 2, 1
      // the stack is [1, 2]; the third entry pops 2 with its </li>, then pops 1 with </ol></li>,
      // and starts anew in the outer list. For 1, 3, 2 the stack is [1] after the first pop, so
      // the 2 becomes a sibling of the 3.
      while (!open.empty() && open.back() >= e.level) {
        out.append("</ol>\n</li>\n");
        open.pop_back();
      }
    }
    out.append("<li><a href=\"");
    escape_text(e.href, out, markup);
    out.append("\">");
    escape_text(e.label, out, markup);
    out.append("</a>");
    open.push_back(e.level);
  }
  if (!open.empty()) {
    out.append("</li>\n");
    open.pop_back();
  }
  // The last entry needed only its </li>; every level left is an entry with a nested list still
  // open inside it.
  for (; !open.empty(); open.pop_back()) out.append("</ol>\n</li>\n");
  out.append("</ol>\n");
}

std::string heading_id(std::size_t index) { return "kirune-heading-" + std::to_string(index + 1); }

std::vector<BookHeading> contents_headings(const TextStructure& structure, bool keep_notes) {
  std::vector<BookHeading> out;
  for (const parse::HeadingRecord& h : structure.headings) {
    // Headings without a label have nothing to show as link text, and those before front_end
    // belong to the title page.
    if (h.within_line || h.label.empty() || h.from < structure.front_end) continue;
    if (!keep_notes && structure.in_notes(h.from)) continue;
    out.push_back(BookHeading{h.level, h.label, 0, h.from});
  }
  return out;
}

}  // namespace kirune::render::book
