// The capabilities' answers. An open text and its parse in; JSON out.
#include "kirune/lsp/handlers.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kirune::lsp {
namespace {

using nlohmann::json;

// nlohmann::json reads a braced list of pairs that each begin with a string as an object. The
// answers in this file are built on that rule, and json::array() is called where a list is meant.
json position_json(LspPosition p) { return {{"line", p.line}, {"character", p.character}}; }
json range_json(LspPosition a, LspPosition b) { return {{"start", position_json(a)}, {"end", position_json(b)}}; }

// Client ranges of sanitized spans, all in one pass.
std::vector<std::pair<LspPosition, LspPosition>> client_ranges(const OpenText& text, const Document& doc,
                                                                std::span<const Span> spans, Encoding encoding) {
  // Lays the spans out flat, start then end, so span i is found again at 2i and 2i + 1 after both
  // conversions: sanitized offsets to source positions, then source positions to client positions.
  // The result has one range per span, in the same order.
  std::vector<std::uint32_t> offsets;
  offsets.reserve(spans.size() * 2);
  for (const Span& s : spans) {
    offsets.push_back(s.start);
    offsets.push_back(s.end);
  }
  const std::vector<Position> positions = doc.positions(offsets);
  const std::vector<LspPosition> client = text.client_positions(positions, encoding);
  std::vector<std::pair<LspPosition, LspPosition>> out;
  out.reserve(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) out.emplace_back(client[2 * i], client[2 * i + 1]);
  return out;
}

// The client position just past the last character of the text.
LspPosition text_end(const OpenText& text, Encoding encoding) {
  // Names the last line with the largest possible column and relies on client_positions() to bring
  // it back to the end of that line.
  const Position end{static_cast<std::uint32_t>(text.line_count()), 0xFFFFFFFFu};
  return text.client_positions(std::span(&end, 1), encoding)[0];
}

// Encodes each code point by its size, with six bits in every byte after the first. U+3042 takes
// the third branch and gives E3 81 82. The input must hold valid code points, as nothing here
// rejects others.
std::string utf8(std::u32string_view cps) {
  std::string out;
  for (const char32_t c : cps) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Pads to at least four digits, so 0x41 becomes U+0041, while larger values take as many as they
// need.
std::string code_point_name(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

// The Language Server Protocol's numbers: 1 is an error, 2 a warning and 3 information, which is
// how a note is shown. A value outside the enumeration counts as a warning.
int severity_number(FindingSeverity s) {
  switch (s) {
    case FindingSeverity::error: return 1;
    case FindingSeverity::warning: return 2;
    case FindingSeverity::note: return 3;
  }
  return 2;
}

// Shared by diagnostics() and code_actions(), so a fix carries the same diagnostic object that the
// client was sent for the finding.
json diagnostic_json(const Finding& f, LspPosition start, LspPosition end) {
  return {{"range", range_json(start, end)},
          {"severity", severity_number(f.severity)},
          {"code", f.kind_name()},
          {"source", "kirune"},
          {"message", f.message}};
}

struct PlacedFinding {
  Finding finding;
  LspPosition start, end;
};

// Findings already carry source positions, so unlike client_ranges() this needs no lookup by
// offset, only the one batch conversion to client positions.
std::vector<PlacedFinding> placed_findings(const OpenText& text, const Document& doc, Encoding encoding) {
  std::vector<Finding> found = doc.findings();
  std::vector<Position> positions;
  positions.reserve(found.size() * 2);
  for (const Finding& f : found) {
    positions.push_back(f.start);
    positions.push_back(f.end);
  }
  const std::vector<LspPosition> client = text.client_positions(positions, encoding);
  std::vector<PlacedFinding> out;
  out.reserve(found.size());
  // The findings can be moved now because their positions were copied out above.
  for (std::size_t i = 0; i < found.size(); ++i) out.push_back({std::move(found[i]), client[2 * i], client[2 * i + 1]});
  return out;
}

// ---- hover

std::string gaiji_line(const GaijiEntry& e) {
  return std::string(e.description) + " " + utf8(std::u32string(1, e.code_point)) + " " + e.reference;
}

// Gives one of three shapes: a gaiji with its characters and reference, a ruby with base and
// reading, or for any other construct a list of the parts it has, joined by a middle dot.
std::string hover_markdown(const Construct& c) {
  if (c.kind == ConstructKind::gaiji) {
    // No character was found, so the reader gets the reference as written, if there is one, and up
    // to five catalogue entries with a near description.
    if (c.characters.empty()) {
      std::string out = "gaiji **unresolved**: " + c.description;
      if (!c.reference.empty()) out += "、" + c.reference;
      const std::vector<GaijiEntry> near = nearest_gaiji(c.description, 5);
      if (!near.empty()) {
        out += "\n\nnearest descriptions:";
        for (const GaijiEntry& e : near) out += "\n- " + gaiji_line(e);
      }
      return out;
    }
    std::string points;
    // A gaiji may resolve to several code points; they are listed one by one with a space between.
    for (const char32_t cp : c.characters) {
      if (!points.empty()) points += ' ';
      points += code_point_name(cp);
    }
    std::string out = "gaiji **";
    out += utf8(c.characters);
    out += "** ";
    out += points;
    out += "\n\n";
    out += c.description;
    // The reference as written, or the one a text would write for it.
    const std::string reference =
        c.reference.empty() && c.characters.size() == 1 ? gaiji_reference(c.characters[0]) : c.reference;
    if (!reference.empty()) out += "、" + reference;
    // An empty resolved_by means that the description itself led to the character.
    out += "\n\nresolved by " + (c.resolved_by.empty() ? std::string("the description") : c.resolved_by);
    return out;
  }
  if (c.kind == ConstructKind::ruby) return "ruby: base " + c.text + ", reading " + c.reading;
  std::vector<std::string> parts;
  parts.emplace_back(c.kind == ConstructKind::annotation ? "annotation (not recognised)" : std::string(c.kind_name()));
  if (!c.detail.empty()) parts.push_back(c.detail);
  if (!c.text.empty()) parts.push_back("target 「" + c.text + "」");
  if (!c.reading.empty()) parts.push_back("note 「" + c.reading + "」");
  // Either amount can be present without the other. Two together make one part, such as "amount 2,
  // 1".
  if (c.amount) parts.push_back("amount " + std::to_string(*c.amount) + (c.amount2 ? ", " + std::to_string(*c.amount2) : ""));
  else if (c.amount2) parts.push_back("amount " + std::to_string(*c.amount2));
  // Only an annotation that was not recognised shows its own text; other kinds are described by
  // the parts above.
  if (c.kind == ConstructKind::annotation && !c.annotation.empty()) parts.push_back(c.annotation);
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " · ") + p;
  return out;
}

// ---- completion

// What separates the components of a gaiji description.
constexpr std::array<std::string_view, 5> kSeparators = {"＋", "／", "＜", "（", "）"};

constexpr std::string_view kAnnotationOpen = "［＃", kReferenceMark = "※", kQuoteOpen = "「", kQuoteClose = "」",
                           kAnnotationClose = "］";

// Length of `s` in the client's column units. UTF-8 counts bytes; any other encoding is counted in
// UTF-16 units. Continuation bytes are skipped, and a lead byte from 0xF0 up counts two, as its
// character needs a surrogate pair. So a three-byte kana counts 1 and a four-byte kanji 2.
std::uint32_t units_of(std::string_view s, Encoding encoding) {
  if (encoding == Encoding::utf8) return static_cast<std::uint32_t>(s.size());
  std::uint32_t n = 0;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

// In snippet syntax these three characters have a meaning, so each gets a backslash: "a$b" becomes
// "a\$b".
std::string escape_snippet(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c == '$' || c == '}' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A form as a snippet (placeholders in order, amounts with a default) and
// as the label a list shows.
std::pair<std::string, std::string> snippet_of(std::string_view body) {
  // Reads the body byte by byte. The placeholder letters are ASCII and the bytes of a multi-byte
  // character never are, so Japanese text passes through whole. "「X」に傍点" gives the snippet
  // "「$1」に傍点" and the label "「〇〇」に傍点". Each placeholder takes the next number, which sets the
  // order of the tab stops.
  std::string snippet, label;
  int next = 1;
  for (const char c : body) {
    const std::string n = std::to_string(next);
    switch (c) {
      case 'X': snippet += "$" + n, label += "〇〇", ++next; break;
      case 'Y': snippet += "$" + n, label += "△△", ++next; break;
      case 'N': snippet += "${" + n + ":２}", label += "２", ++next; break;
      case 'M': snippet += "${" + n + ":１}", label += "１", ++next; break;
      case '*':
      case 'W': snippet += "$" + n, label += "…", ++next; break;
      default: snippet += escape_snippet(std::string_view(&c, 1)), label += c; break;
    }
  }
  return {snippet, label};
}

// Clients sort this as text, so the index is padded to six digits: 2 becomes "000002" and comes
// before "000010", where a bare "10" would come before "2".
std::string sort_key(std::size_t i) {
  std::string digits = std::to_string(i);
  return std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

}  // namespace

// Without findings the list is sent empty and not left out, which in the protocol clears what the
// client showed before.
json diagnostics(std::string_view uri, const OpenText& text, const Document& doc, Encoding encoding) {
  json list = json::array();
  for (const PlacedFinding& p : placed_findings(text, doc, encoding)) {
    list.push_back(diagnostic_json(p.finding, p.start, p.end));
  }
  return {{"uri", uri}, {"diagnostics", std::move(list)}};
}

// For a text that was refused there is no parse to place anything in, so the reason goes out as a
// single error with a default range.
json refusal_diagnostics(std::string_view uri, std::string_view why) {
  return {{"uri", uri},
          {"diagnostics",
           json::array({{{"range", range_json({}, {})}, {"severity", 1}, {"source", "kirune"}, {"message", why}}})}};
}

// Goes from the client position to a source position, then to a sanitized offset and the construct
// there, and takes the construct's span back the other way for the range. Where no construct lies,
// the answer is JSON null.
json hover(const OpenText& text, const Document& doc, LspPosition at, Encoding encoding) {
  const std::uint32_t offset = doc.sanitized_offset(text.source_position(at, encoding));
  const std::optional<Construct> c = doc.construct_at(offset);
  if (!c) return nullptr;
  const Span span = c->span;
  const auto range = client_ranges(text, doc, std::span(&span, 1), encoding)[0];
  return {{"contents", {{"kind", "markdown"}, {"value", hover_markdown(*c)}}},
          {"range", range_json(range.first, range.second)}};
}

// Works from the text of the current line alone and needs no parse. An open gaiji description gets
// catalogue entries, any other open annotation gets the known forms, and everywhere else the list
// is empty.
json completion(const OpenText& text, LspPosition at, Encoding encoding) {
  json items = json::array();
  json result = {{"isIncomplete", false}, {"items", json::array()}};
  const std::string_view line = text.line_text(at.line);
  const std::size_t line_start = text.offset({at.line, 0}, encoding);
  // A byte index into the line, though the client counts in its own units. It must not pass the
  // end of the line, because the substr() that looks after the cursor would throw.
  const std::size_t cursor = text.offset(at, encoding) - line_start;
  const std::string_view before = line.substr(0, cursor);
  // The last opening before the cursor counts, so annotations finished earlier on the line do not
  // matter.
  const std::size_t open = before.rfind(kAnnotationOpen);
  if (open == std::string_view::npos) return result;
  const std::string_view inside = before.substr(open + kAnnotationOpen.size());
  // The annotation was closed before the cursor, so the cursor stands outside it.
  if (inside.find(kAnnotationClose) != std::string_view::npos) return result;
  // When the closing bracket already follows the cursor, the inserted text leaves it out;
  // otherwise it would appear twice.
  const bool closed_after = line.substr(cursor).starts_with(kAnnotationClose);
  // Counted from the text before the cursor, so the columns derived below by subtraction agree
  // with it and cannot fall below zero.
  const LspPosition end{at.line, units_of(before, encoding)};

  // The length is tested first, since the unsigned subtraction would wrap for an annotation at the
  // start of the line.
  const bool reference = open >= kReferenceMark.size() &&
                         before.substr(open - kReferenceMark.size(), kReferenceMark.size()) == kReferenceMark;
  // True while the description's quotation is still open; after the closing quote the cursor is in
  // the reference.
  const bool gaiji = reference && inside.starts_with(kQuoteOpen) && inside.find(kQuoteClose) == std::string_view::npos;
  // Past a gaiji's description (its reference) no list applies.
  if (reference && !gaiji) return result;
  if (gaiji) {
    const std::string_view typed = inside.substr(kQuoteOpen.size());
    // The edit replaces what was typed after its last separator only: a
    // client that takes the word before the cursor as what an item replaces
    // (the word ends at ＋, ／, ＜ and the brackets) then writes the same.
    // Every item starts with the typed text up to there, or (a component
    // match) the typed text has no separator.
    std::size_t kept = 0;
    // Finds the byte just past the rightmost separator of any sort. In "木＋吉" the ＋ starts at byte
    // 3 and is 3 bytes long, so `kept` is 6 and only 吉 is replaced.
    for (const std::string_view sep : kSeparators) {
      if (const std::size_t at_sep = typed.rfind(sep); at_sep != std::string_view::npos) {
        kept = std::max(kept, at_sep + sep.size());
      }
    }
    // For "木＋吉" in UTF-16 this start is one unit before the cursor, and the start after the quote
    // is three.
    const LspPosition after_separator{at.line, end.character - units_of(typed.substr(kept), encoding)};
    const LspPosition after_quote{at.line, end.character - units_of(typed, encoding)};
    const std::vector<GaijiEntry> found = find_gaiji(typed, kMaxGaijiItems);
    for (std::size_t i = 0; i < found.size(); ++i) {
      const GaijiEntry& e = found[i];
      const std::string character = utf8(std::u32string(1, e.code_point));
      // A component match holding the typed text after its start replaces
      // all of it.
      const bool by_prefix = e.description.starts_with(typed.substr(0, kept));
      // Without a separator `kept` is 0, so the empty prefix matches every description and both
      // starts are the same place. The choice matters only once a separator has been typed.
      const std::string_view rest = by_prefix ? e.description.substr(kept) : e.description;
      const LspPosition start = by_prefix ? after_separator : after_quote;
      // Completes the whole annotation and not just the description: closing quote, comma,
      // reference and, if still needed, the closing bracket.
      std::string insert = std::string(rest) + std::string(kQuoteClose) + "、" + e.reference;
      if (!closed_after) insert += kAnnotationClose;
      // Kind 1 is plain text in the protocol. The filter text equals the part of the description
      // being inserted, so the client compares it with the same stretch of typing that the edit
      // replaces.
      items.push_back({{"label", std::string(e.description) + " " + character},
                       {"kind", 1},
                       {"detail", character + " " + code_point_name(e.code_point) +
                                      (e.reference.starts_with("U+") ? "" : " " + e.reference)},
                       {"filterText", rest},
                       {"sortText", sort_key(i)},
                       {"textEdit", {{"range", range_json(start, end)}, {"newText", std::move(insert)}}}});
    }
    // A full list may have been cut at the limit, so the client is told to ask again as typing
    // goes on.
    result["isIncomplete"] = found.size() >= kMaxGaijiItems;
    result["items"] = std::move(items);
    return result;
  }
  // The edit covers everything typed since the annotation opened.
  const LspPosition start{at.line, end.character - units_of(inside, encoding)};
  const std::vector<AnnotationForm> forms = annotation_forms();
  for (std::size_t i = 0; i < forms.size(); ++i) {
    auto [snippet, label] = snippet_of(forms[i].body);
    if (!closed_after) snippet += kAnnotationClose;
    // $0 is where the cursor ends up. It comes after a bracket added here, but before one that was
    // already in the text.
    snippet += "$0";
    // Kind 15 is a snippet, and format 2 makes the client expand the placeholders. The label is
    // also the filter text, so the client does not match against snippet marks.
    items.push_back({{"label", label},
                     {"kind", 15},
                     {"detail", std::string(forms[i].family) + (forms[i].lenient ? " (lenient reading)" : "")},
                     {"filterText", label},
                     {"sortText", sort_key(i)},
                     {"insertTextFormat", 2},
                     {"textEdit", {{"range", range_json(start, end)}, {"newText", std::move(snippet)}}}});
  }
  result["items"] = std::move(items);
  return result;
}

// Turns the flat list of headings into a tree. One pass links children to parents by index and
// finds where each section ends, then a recursive step writes the JSON.
json document_symbols(const OpenText& text, const Document& doc, Encoding encoding) {
  const std::vector<Heading> headings = doc.headings();
  std::vector<Span> spans;
  for (const Heading& h : headings) spans.push_back(h.span);
  const auto ranges = client_ranges(text, doc, spans, encoding);
  // A heading's range runs to the next heading of its level or above.
  struct Symbol {
    unsigned level;
    LspPosition end;
    std::vector<std::size_t> children;
  };
  std::vector<Symbol> symbols(headings.size());
  std::vector<std::size_t> roots, open;
  // `open` is the chain of sections around the current heading, with levels that strictly rise.
  // For levels 1, 2, 2, 1 the third heading ends the second and becomes another child of the
  // first; the fourth ends both sections still open and becomes a root.
  for (std::size_t i = 0; i < headings.size(); ++i) {
    symbols[i].level = headings[i].level;
    while (!open.empty() && symbols[open.back()].level >= headings[i].level) {
      symbols[open.back()].end = ranges[i].first;
      open.pop_back();
    }
    (open.empty() ? roots : symbols[open.back()].children).push_back(i);
    open.push_back(i);
  }
  const LspPosition end = text_end(text, encoding);
  // No later heading ended these sections, so they run to the end of the text.
  for (const std::size_t i : open) symbols[i].end = end;
  constexpr std::array<int, 4> kKinds = {3, 3, 5, 12};  // Namespace, Namespace, Class, Function
  // A lambda cannot name itself, so it is passed in as `self`. A child's level is always greater
  // than its parent's, which bounds the depth.
  const auto build = [&](const auto& self, std::size_t i) -> json {
    const Heading& h = headings[i];
    json children = json::array();
    for (const std::size_t c : symbols[i].children) children.push_back(self(self, c));
    // Deeper levels share the last entry, which keeps the index inside the table.
    const unsigned level = std::min(h.level, 3u);
    // The protocol requires the selection range to lie within the full range, so the end is never
    // taken earlier than the end of the heading itself.
    return {{"name", h.label.empty() ? h.level_word : h.label},
            {"detail", h.level_word},
            {"kind", kKinds[level]},
            {"range", range_json(ranges[i].first, std::max(symbols[i].end, ranges[i].second))},
            {"selectionRange", range_json(ranges[i].first, ranges[i].second)},
            {"children", std::move(children)}};
  };
  json out = json::array();
  for (const std::size_t r : roots) out.push_back(build(build, r));
  return out;
}

json folding_ranges(const OpenText& text, const Document& doc, Encoding encoding) {
  const std::vector<Block> blocks = doc.blocks();
  std::vector<Span> spans;
  // Runs from the start of the opening to the start of the closing, so the fold ends on the line
  // where the closing begins.
  for (const Block& b : blocks) spans.push_back(Span{b.open.start, b.close.start});
  json out = json::array();
  for (const auto& [open, close] : client_ranges(text, doc, spans, encoding)) {
    // A block that opens and closes on one line has nothing to fold.
    if (close.line > open.line) out.push_back({{"startLine", open.line}, {"endLine", close.line}, {"kind", "region"}});
  }
  return out;
}

json code_actions(std::string_view uri, const OpenText& text, const Document& doc, LspPosition from, LspPosition to,
                  Encoding encoding) {
  // The two ends are put in order first, because the line test below assumes that `from` comes
  // before `to`.
  if (to < from) std::swap(from, to);
  json out = json::array();
  // A workspace edit with a single change in this document; equal positions insert without
  // replacing anything.
  const auto edit = [&](LspPosition a, LspPosition b, const std::string& with) {
    return json{{"changes", {{std::string(uri), json::array({{{"range", range_json(a, b)}, {"newText", with}}})}}}};
  };
  for (const PlacedFinding& p : placed_findings(text, doc, encoding)) {
    // A fix is offered anywhere on the lines of its finding, as editors ask
    // with the cursor's position.
    if (p.end.line < from.line || to.line < p.start.line) continue;
    const Finding& f = p.finding;
    // The finding brings its own replacement for its whole range. Being marked as preferred lets
    // an editor apply it as the automatic fix.
    if (!f.replacement.empty()) {
      out.push_back({{"title", "Replace with " + f.replacement},
                     {"kind", "quickfix"},
                     {"isPreferred", true},
                     {"diagnostics", json::array({diagnostic_json(f, p.start, p.end)})},
                     {"edit", edit(p.start, p.end, f.replacement)}});
    }
    // Tested independently of the replacement, so one finding can offer both fixes.
    if (f.kind == FindingKind::unclosed_bracket) {
      // The opener is compared as a whole, so 《《 is not mistaken for 《 and the order of the
      // entries does not matter.
      static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kClosers = {
          {{"［", "］"}, {"《《", "》》"}, {"《", "》"}, {"〔", "〕"}, {"「", "」"}}};
      // The finding's span counts in the sanitized text, so the bracket must be read from there
      // and not from the client's text.
      const std::string_view opener =
          doc.sanitized_text().substr(f.span.start, f.span.end - f.span.start);
      const auto closer = std::find_if(kClosers.begin(), kClosers.end(), [&](const auto& k) { return k.first == opener; });
      // A bracket outside the table gets no closing fix; a replacement offered above stays in the
      // list.
      if (closer == kClosers.end()) continue;
      // The column is the length of the whole line in client units. It serves as both ends of the
      // edit, so the closer is inserted at the end of the line where the bracket opened.
      const LspPosition line_end{p.start.line, units_of(text.line_text(p.start.line), encoding)};
      out.push_back({{"title", "Close " + std::string(opener) + " with " + std::string(closer->second) +
                                   " at the end of the line"},
                     {"kind", "quickfix"},
                     {"diagnostics", json::array({diagnostic_json(f, p.start, p.end)})},
                     {"edit", edit(line_end, line_end, std::string(closer->second))}});
    }
  }
  return out;
}

}  // namespace kirune::lsp
