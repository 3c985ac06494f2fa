// The structure finder. Parse in; the line starts of the front matter, the
// symbol-explanation block and the colophon, and the heading records out.
#include "kirune/parse/structure.h"

#include "kirune/scan/lines.h"
#include "kirune/scan/search.h"

namespace kirune::parse {
namespace {

using syntax::NodeKind;

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A heading hint or heading mark: a line holding one is no title line.
bool is_heading_node(const syntax::NodeRef& node) {
  if (node.kind == NodeKind::heading_hint) return true;
  if (node.kind != NodeKind::annotation) return false;
  const auto& a = node.as<syntax::AnnotationNode>();
  return a.heading_level > 0 || a.mark.family == syntax::Family::Heading;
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

LineFacts facts_of(std::string_view text, std::span<const LineItem> items, bool short_rulers) {
  LineFacts f;
  std::size_t chars = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const LineItem& it = items[k];
    if (it.kind == LineItem::Kind::Text) {
      const std::string_view s = text.substr(it.start, it.end - it.start);
      if (!scan::is_white_space_only(s)) f.blank = false;
      if (k == 0 && !s.empty() && scan::trim_white_space(s).data() != s.data()) {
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
    if (is_heading_node(node)) f.title_like = false;
  }
  if (chars > kFrontLineChars) f.title_like = false;
  if (items.size() == 1 && items[0].kind == LineItem::Kind::Text) {
    const std::string_view line = text.substr(items[0].start, items[0].end - items[0].start);
    f.ruler = short_rulers ? scan::is_short_ruler_line(line) : scan::is_ruler_line(line);
  }
  if (f.ruler) f.title_like = false;
  return f;
}

bool is_line_start(std::string_view text, std::size_t pos) {
  if (pos == 0) return true;
  if (text[pos - 1] != '\n') return false;
  // The second line feed after a block item is not a line break.
  return !(pos >= 5 && is_block_sentinel_at(text, pos - 5));
}

TextStructure structure_of(const ParsedDocument& doc) {
  TextStructure s;
  const std::string_view text = doc.normalized;

  s.headings = find_headings(doc);
  for (const parse::HeadingRecord& h : s.headings) {
    if (h.style == syntax::HeadingStyle::Normal && (s.top_level == 0 || h.level < s.top_level)) s.top_level = h.level;
  }

  // Front lines, then the symbol-explanation block, line by line from the
  // top. A line can end one state and be looked at again in the next.
  enum class State { front, after_front, seek_notes, notes, after_notes, done };
  State state = State::front;
  std::vector<std::uint32_t> front;
  LineCursor lines(doc);
  std::vector<LineItem> items;
  std::uint32_t start = 0;
  std::uint32_t nodes = 0;  // source nodes on the lines before this one
  for (std::size_t index = 0; state != State::done && lines.next(items, start); ++index) {
    const LineFacts f = facts_of(text, items, doc.leniency.short_rulers);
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
            s.notes_first_node = nodes;
            state = State::notes;
          }
          break;
        case State::notes:
          if (f.ruler) state = State::after_notes;
          break;
        case State::after_notes:
          if (!f.blank) {
            s.notes_end = start;
            s.notes_end_node = nodes;
            state = State::done;
          }
          break;
        case State::done:
          break;
      }
    }
    for (const LineItem& it : items) nodes += it.kind != LineItem::Kind::Text;
  }
  switch (state) {
    case State::front:
    case State::after_front:
      // Nothing follows the first lines: they are the text, not its title.
      front.clear();
      break;
    case State::notes:
      s.notes_start = kNoOffset;  // no second ruler line
      s.notes_first_node = 0;
      break;
    case State::after_notes:
      s.notes_end = kNoOffset;  // the text ends in the block
      s.notes_end_node = nodes;
      break;
    case State::seek_notes:
    case State::done:
      break;
  }
  s.front_lines = std::move(front);
  if (s.front_lines.empty()) s.front_end = 0;

  // The colophon: the first line starting 底本： after the parts above.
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

}  // namespace

const TextStructure& find_structure(const ParsedDocument& doc) {
  if (!doc.structure) doc.structure = std::make_shared<const TextStructure>(structure_of(doc));
  return *doc.structure;
}

}  // namespace kirune::parse
