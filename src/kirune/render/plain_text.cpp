// Plain text. Parse in; words out, line by line.
//
// Rubies give their base (or base（reading））; emphasis and vertical-in-
// horizontal marks give their text once, and nothing when their target was
// not right in front of them; gaiji give their characters or 〓; warichu
// stays in （…）; a page or section break is an empty line; annotations,
// kanbun marks, indents, alignments, containers and illustrations give
// nothing; an accent segment 〔café〕 that holds Latin text gives its words
// without the brackets. The symbol-explanation block is left out.
//
// Lenient reading's vocabulary: styles, sizes, scripts, horizontal text,
// headings and captions give their words (which stand in the text between
// their marks); a note beside the text gives its base, and （note） after it
// as a ruby's reading would; the repetition marks ／＼ and ／″＼ are 〳〵
// and 〴〵.
#include "kirune/render/plain_text.h"

#include <span>

#include "kirune/parse/structure.h"
#include "kirune/render/node_html.h"

namespace kirune::render {
namespace {

// The accent segments' brackets, each passed once as the text runs come in
// text order: the runs are copied without them.
class SegmentBrackets {
 public:
  explicit SegmentBrackets(std::span<const parse::AccentSegment> segments) : segments_(segments) {}

  void append(std::string_view text, std::uint32_t start, std::uint32_t end, std::string& out) {
    constexpr std::uint32_t kBracket = 3;  // bytes of 〔 and 〕
    while (next_ < 2 * segments_.size() && at(next_) < start) ++next_;
    std::uint32_t from = start;
    for (; next_ < 2 * segments_.size() && at(next_) < end; ++next_) {
      out.append(text.substr(from, at(next_) - from));
      from = at(next_) + kBracket;
    }
    out.append(text.substr(from, end - from));
  }

 private:
  std::uint32_t at(std::size_t i) const {
    const parse::AccentSegment& s = segments_[i / 2];
    return i % 2 == 0 ? s.open : s.close;
  }

  std::span<const parse::AccentSegment> segments_;
  std::size_t next_ = 0;
};

// The repetition marks ／＼ and ／″＼ of `run` as 〳〵 and 〴〵.
void append_repetition_marks(std::string_view run, std::string& out) {
  const auto append = [&](std::string_view piece) { out.append(piece); };
  split_repetition_marks(run, append, append);
}

}  // namespace

namespace {

// Writes the lines; with a sink, hands `out` on whenever it holds `chunk`
// bytes at the end of an item.
void write_plain_text(const parse::ParsedDocument& doc, const TextOptions& options, std::string& out,
                      Sink* sink, std::size_t chunk) {
  out.clear();
  out.reserve(sink != nullptr ? chunk + chunk / 4 : doc.normalized.size());
  const std::string_view text = doc.normalized;
  const parse::TextStructure& s = parse::find_structure(doc);
  const bool repetition_marks = writes_repetition_marks(text, doc.leniency.wider_vocabulary);
  std::string run;
  parse::LineCursor lines(doc);
  std::vector<parse::LineItem> items;
  SegmentBrackets brackets(doc.accent_segments);
  std::uint32_t start = 0;
  while (lines.next(items, start)) {
    if (options.body_only && !s.front_lines.empty() && start < s.front_end) continue;
    if (s.in_notes(start)) continue;
    if (options.body_only && start == s.colophon_start) break;
    // The remainder after a final line feed is no line.
    if (items.empty() && start == text.size()) break;
    std::size_t line_start = out.size();
    bool line_flushed = false;  // some of the line went to the sink already
    bool break_pending = false;  // a break item's empty line is still to come
    for (const parse::LineItem& it : items) {
      const std::size_t before = out.size();
      if (it.kind == parse::LineItem::Kind::Block) {
        const auto kind = it.entry->node.kind;
        if (kind == syntax::NodeKind::page_break || kind == syntax::NodeKind::section_break) {
          if (line_flushed || out.size() > line_start) out.push_back('\n');
          break_pending = true;
        }
        continue;
      }
      if (break_pending) out.push_back('\n');
      const std::size_t mark = out.size();
      if (it.kind == parse::LineItem::Kind::Text) {
        if (repetition_marks) {
          run.clear();
          brackets.append(text, it.start, it.end, run);
          append_repetition_marks(run, out);
        } else {
          brackets.append(text, it.start, it.end, out);
        }
      } else if (it.kind == parse::LineItem::Kind::Inline) {
        parse::append_plain(it.entry->node, options.ruby, out);
      }
      if (out.size() == mark) {
        out.resize(before);  // nothing written: the break stays pending
        continue;
      }
      break_pending = false;
      if (sink != nullptr && out.size() >= chunk) {
        line_flushed = line_flushed || out.size() > line_start;
        sink->write(out);
        out.clear();
        line_start = 0;
      }
    }
    out.push_back('\n');
    if (sink != nullptr && out.size() >= chunk) {
      sink->write(out);
      out.clear();
    }
  }
  if (sink != nullptr && !out.empty()) {
    sink->write(out);
    out.clear();
  }
}

}  // namespace

void render_plain_text(const parse::ParsedDocument& doc, const TextOptions& options, std::string& out) {
  write_plain_text(doc, options, out, nullptr, 0);
}

void render_plain_text(const parse::ParsedDocument& doc, const TextOptions& options, std::string& buffer,
                       Sink& sink, std::size_t chunk) {
  write_plain_text(doc, options, buffer, &sink, chunk > 0 ? chunk : 1);
}

}  // namespace kirune::render
