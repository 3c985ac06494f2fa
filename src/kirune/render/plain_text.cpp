// Plain text. Parse in; words out, line by line.
//
// Rubies give their base (or base（reading））; emphasis and vertical-in-
// horizontal marks give their text once, and nothing when their target was
// not right in front of them; gaiji give their characters or 〓; warichu
// stays in （…）; a page or section break is an empty line; annotations,
// kanbun marks, indents, alignments, containers and illustrations give
// nothing. The symbol-explanation block is left out.
//
// Lenient reading's vocabulary: styles, sizes, scripts, horizontal text,
// headings and captions give their words (which stand in the text between
// their marks); a note beside the text gives its base, and （note） after it
// as a ruby's reading would; the repetition marks ／＼ and ／″＼ are 〳〵
// and 〴〵.
#include "kirune/render/plain_text.h"

#include "kirune/render/book/structure.h"
#include "kirune/render/node_html.h"
#include "kirune/scan/search.h"

namespace kirune::render {
namespace {

constexpr std::string_view kOpen = "〔";
constexpr std::string_view kClose = "〕";

// Latin text, as an accent segment 〔…〕 holds: letters, digits, spaces and
// punctuation of the Latin blocks and combining accents, with at least one
// letter.
bool is_latin_segment(std::string_view s) {
  bool letter = false;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    std::size_t len = 1;
    if (c >= 0xF0) {
      return false;
    } else if (c >= 0xE0) {
      cp = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6 |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      len = 3;
    } else if (c >= 0xC0) {
      cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      len = 2;
    }
    const bool ascii_letter = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    letter = letter || ascii_letter || (cp >= 0xC0 && cp < 0x250) || (cp >= 0x1E00 && cp < 0x1F00);
    const bool latin = (cp >= 0x20 && cp < 0x250) || (cp >= 0x300 && cp < 0x370) || (cp >= 0x1E00 && cp < 0x1F00);
    if (!latin) return false;
    i += len;
  }
  return letter;
}

// A text run, with the brackets of accent segments 〔café〕 left out. The
// next bracket of each kind is remembered, so a run of many openers and one
// closer far away is searched once.
void append_text(std::string_view run, std::string& out) {
  std::size_t pos = 0;
  std::size_t next_open = scan::find_substring(run, 0, kOpen);
  std::size_t next_close = next_open == scan::npos ? scan::npos : scan::find_substring(run, next_open, kClose);
  while (next_open != scan::npos && next_close != scan::npos) {
    const std::size_t after_open = next_open + kOpen.size();
    const std::size_t following_open = scan::find_substring(run, after_open, kOpen);
    if (following_open != scan::npos && following_open < next_close) {
      next_open = following_open;  // the inner opener pairs with the closer
      continue;
    }
    const std::string_view inside = run.substr(after_open, next_close - after_open);
    if (is_latin_segment(inside)) {
      out.append(run.substr(pos, next_open - pos));
      out.append(inside);
    } else {
      out.append(run.substr(pos, next_close + kClose.size() - pos));
    }
    pos = next_close + kClose.size();
    next_open = following_open;
    if (next_open != scan::npos && next_close < next_open) next_close = scan::find_substring(run, next_open, kClose);
  }
  out.append(run.substr(pos));
}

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
  // Plain text has no headings, and leaves the colophon out only with the
  // body alone.
  const book::TextStructure s = book::find_structure(doc, {.headings = false, .colophon = options.body_only});
  const bool repetition_marks = writes_repetition_marks(text, doc.leniency.wider_vocabulary);
  std::string run;
  LineCursor lines(doc);
  std::vector<LineItem> items;
  std::size_t next_open = scan::find_substring(text, 0, kOpen);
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
    for (const LineItem& it : items) {
      const std::size_t before = out.size();
      if (it.kind == LineItem::Kind::Block) {
        const auto kind = it.entry->node.kind;
        if (kind == syntax::NodeKind::page_break || kind == syntax::NodeKind::section_break) {
          if (line_flushed || out.size() > line_start) out.push_back('\n');
          break_pending = true;
        }
        continue;
      }
      if (break_pending) out.push_back('\n');
      const std::size_t mark = out.size();
      if (it.kind == LineItem::Kind::Text) {
        // Only a run that holds an opener is searched for accent segments;
        // the next opener is looked for once over the whole text.
        if (next_open != scan::npos && next_open < it.start) next_open = scan::find_substring(text, it.start, kOpen);
        const std::string_view piece = text.substr(it.start, it.end - it.start);
        if (repetition_marks) {
          run.clear();
          if (next_open < it.end) {
            append_text(piece, run);
          } else {
            run.append(piece);
          }
          append_repetition_marks(run, out);
        } else if (next_open < it.end) {
          append_text(piece, out);
        } else {
          out.append(piece);
        }
      } else if (it.kind == LineItem::Kind::Inline) {
        append_plain(it.entry->node, options.ruby, out);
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
