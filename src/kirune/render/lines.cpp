// The source's lines over the normalized text, the plain text of nodes, and
// the parts of a real-style text. Parse in; lines, words and offsets out.
#include "kirune/render/lines.h"

#include <array>

#include "kirune/core/sentinel.h"
#include "kirune/parse/sanitize.h"
#include "kirune/render/sentinel_walk.h"
#include "kirune/scan/search.h"
#include "kirune/scan/utf8.h"
#include "kirune/support/eytzinger.h"

namespace kirune::render {
namespace {

using parse::EntryTag;
using syntax::Content;
using syntax::NodeKind;
using syntax::Segment;

// A block leaf or a container boundary (U+E002–U+E004) starts at text[i].
bool is_block_sentinel_at(std::string_view text, std::size_t i) {
  return core::is_sentinel_at(text, i) && core::sentinel_last_byte(text, i) != 0x81;
}

constexpr std::string_view kGeta = "〓";

void append_gaiji(const syntax::GaijiNode& g, std::string& out) {
  if (!g.resolution.resolved()) {
    out.append(kGeta);
    return;
  }
  for (char32_t cp : g.resolution.code_points()) {
    char buf[4];
    out.append(buf, scan::encode_utf8(static_cast<std::uint32_t>(cp), buf));
  }
}

void append_annotation(const syntax::AnnotationNode& a, std::string& out) {
  switch (a.subkind) {
    case syntax::AnnotationKind::WarichuOpen: out.append("（"); return;
    case syntax::AnnotationKind::WarichuClose: out.append("）"); return;
    case syntax::AnnotationKind::Verbatim: return;
  }
}

void append_content(const Content& c, std::string& out) {
  if (c.is_plain()) {
    out.append(c.plain());
    return;
  }
  if (!c.is_segments()) return;
  for (std::uint64_t i = 0; i < c.length; ++i) {
    const Segment& s = c.segments()[i];
    switch (s.tag) {
      case Segment::Tag::Text: out.append(s.text()); break;
      case Segment::Tag::Gaiji: append_gaiji(*s.gaiji(), out); break;
      case Segment::Tag::Annotation: append_annotation(*s.annotation(), out); break;
      default: return;  // a tag this reader does not know ends the list
    }
  }
}

bool is_white_space_only(std::string_view s) { return parse::trim_white_space(s).empty(); }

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

}  // namespace

// ---------------------------------------------------------------------------

// Splits the walk's text runs, line feeds and sentinels into lines. The two
// line feeds on each side of a block item are no line breaks: the two before
// it are known by looking ahead from a line feed, the two after it by where
// they stand.
class LineSplitter {
 public:
  LineSplitter(std::string_view text, Lines& lines) : text_(text), lines_(lines) {
    lines_.first_.push_back(0);
    lines_.starts_.push_back(0);
  }

  void text(std::string_view run) {
    const auto start = static_cast<std::uint32_t>(run.data() - text_.data());
    lines_.items_.push_back(
        LineItem{LineItem::Kind::Text, start, static_cast<std::uint32_t>(start + run.size()), nullptr});
    pos_ = start + run.size();
    padding_after_ = 0;
  }

  void stop(char, std::size_t i) {  // a line feed: the walk stops at nothing else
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
    lines_.first_.push_back(static_cast<std::uint32_t>(lines_.items_.size()));
    lines_.starts_.push_back(static_cast<std::uint32_t>(i + 1));
  }

  void sentinel(const parse::RegistryEntry* entry) {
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
    lines_.items_.push_back(LineItem{kind, at, static_cast<std::uint32_t>(pos_), entry});
  }

  void finish() { lines_.first_.push_back(static_cast<std::uint32_t>(lines_.items_.size())); }

 private:
  std::string_view text_;
  Lines& lines_;
  std::size_t pos_ = 0;            // where the next run, stop or sentinel starts
  int padding_after_ = 0;          // line feeds after a block item still to drop
  std::size_t next_padding_ = 0;   // where the next of them stands
};

Lines::Lines(const parse::ParsedDocument& doc) {
  const std::string_view text = doc.normalized;
  // Typical prose: a line per ~200 bytes, a run and a node per ~60.
  items_.reserve(text.size() / 32 + 16);
  starts_.reserve(text.size() / 128 + 16);
  first_.reserve(text.size() / 128 + 16);
  LineSplitter splitter(text, *this);
  walk_normalized_text(
      doc, [](std::string_view t, std::size_t from) { return scan::find_any5(t, from, '\n', 0xEE, 0xEE, 0xEE, 0xEE); },
      splitter);
  splitter.finish();
}

// ---------------------------------------------------------------------------

void append_plain(const syntax::NodeRef& node, RubyForm ruby, std::string& out) {
  switch (node.kind) {
    case NodeKind::Ruby: {
      const auto& r = node.as<syntax::RubyNode>();
      append_content(r.base, out);
      if (ruby == RubyForm::paren) {
        out.append("（");
        append_content(r.reading, out);
        out.append("）");
      }
      return;
    }
    case NodeKind::Bouten: {
      const auto& b = node.as<syntax::BoutenNode>();
      if (b.target_adjacent) append_content(b.target, out);
      return;
    }
    case NodeKind::TateChuYoko: {
      const auto& t = node.as<syntax::TateChuYokoNode>();
      if (t.target_adjacent) append_content(t.text, out);
      return;
    }
    case NodeKind::Gaiji: append_gaiji(node.as<syntax::GaijiNode>(), out); return;
    case NodeKind::DoubleRuby: append_content(node.as<syntax::DoubleRubyNode>().content, out); return;
    case NodeKind::Annotation: append_annotation(node.as<syntax::AnnotationNode>(), out); return;
    case NodeKind::Indent:
    case NodeKind::AlignEnd:
    case NodeKind::Warichu:
    case NodeKind::Keigakomi:
    case NodeKind::PageBreak:
    case NodeKind::SectionBreak:
    case NodeKind::Heading:
    case NodeKind::HeadingHint:
    case NodeKind::Sashie:
    case NodeKind::Kaeriten:
    case NodeKind::Container:
      return;
  }
}

void append_plain(std::string_view normalized, std::span<const LineItem> items, RubyForm ruby, std::string& out) {
  for (const LineItem& it : items) {
    if (it.kind == LineItem::Kind::Text) {
      out.append(normalized.substr(it.start, it.end - it.start));
    } else if (it.kind == LineItem::Kind::Inline) {
      append_plain(it.entry->node, ruby, out);
    }
  }
}

// ---------------------------------------------------------------------------

HeadingMarker heading_marker(const syntax::NodeRef& node) {
  if (node.kind != NodeKind::Annotation) return {};
  const auto& a = node.as<syntax::AnnotationNode>();
  if (a.subkind != syntax::AnnotationKind::Verbatim) return {};
  std::string_view body = a.raw;
  if (!body.starts_with("［＃") || !body.ends_with("］")) return {};
  body = parse::trim_white_space(body.substr(6, body.size() - 9));
  HeadingMark mark = HeadingMark::open;
  if (body.starts_with("ここから")) {
    mark = HeadingMark::block_open;
    body.remove_prefix(std::string_view("ここから").size());
  } else if (body.starts_with("ここで")) {
    mark = HeadingMark::block_close;
    body.remove_prefix(std::string_view("ここで").size());
  }
  unsigned level = 0;
  if (body.starts_with("大")) level = 1;
  if (body.starts_with("中")) level = 2;
  if (body.starts_with("小")) level = 3;
  if (level == 0) return {};
  body.remove_prefix(std::string_view("大").size());
  if (body == "見出し") {
    if (mark == HeadingMark::block_close) return {};
    return {mark, level};
  }
  if (body == "見出し終わり") {
    if (mark == HeadingMark::block_open) return {};
    return {mark == HeadingMark::open ? HeadingMark::close : HeadingMark::block_close, level};
  }
  return {};
}

TextStructure find_structure(const parse::ParsedDocument& doc, const Lines& lines) {
  TextStructure s;
  const std::string_view text = doc.normalized;

  // Headings: the smallest level in use, and the block forms that pair up.
  // A block item between two marks keeps them from pairing.
  {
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
  for (std::size_t index = 0; state != State::done && index < lines.size(); ++index) {
    const std::uint32_t start = lines.start(index);
    const LineFacts f = facts_of(text, lines.items(index));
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

}  // namespace kirune::render
