/*
 * Turns one syntax node, or one mark of the wider vocabulary, into HTML or XHTML by appending to
 * the caller's string. render_node switches on the node kind and writes the tags itself, while
 * nested text, gaiji and annotations go through content, which keeps its own count of open warichu
 * spans. The wider vocabulary works in pairs instead: vocabulary_close works out the end tags from
 * the mark that vocabulary_open was given, so both calls need the same mark. Text taken from nodes
 * and marks passes through one escape routine, whose two search methods give the same output. The
 * only state kept between calls is the caller's warichu count, which has to be run down with
 * close_warichu before the enclosing element ends.
 */
#include "kirune/render/node_html.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "kirune/scan/search.h"
#include "kirune/scan/utf8.h"

namespace kirune::render {
namespace {

using syntax::Content;
using syntax::NodeKind;
using syntax::Segment;

// Indexed by the numeric bouten style, both from a BoutenNode and from a mark's detail, so the
// order of the names decides the class each style gets. More names than kBoutenStyleCount would
// not compile; fewer would leave empty names at the end.
constexpr std::array<std::string_view, syntax::kBoutenStyleCount> kBoutenStyles = {
    "goma",   "white-sesame", "circle",     "white-circle", "double-circle",    "janome",
    "cross",  "white-triangle", "wavy-line", "under-line",  "double-under-line"};

constexpr std::array<std::string_view, 3> kSectionBreaks = {"choho", "dan", "spread"};


// The bytes escaped text is searched for, byte by byte: the five; for XHTML
// also the bytes below 0x20 and 0xEF, the lead byte of U+FFFE and U+FFFF
// (and of many characters that are allowed).
template <Markup kMarkup>
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  const bool xml = kMarkup == Markup::xhtml;
  for (std::size_t c = 0; c < 256; ++c) t[c] = !escape_of(static_cast<char>(c)).empty() || (xml && (c < 0x20 || c == 0xEF));
  return t;
}();

// The bytes of a character XML does not allow at the start of `text`, or 0.
std::size_t disallowed_in_xml(std::string_view text) {
  // Reads the first byte unchecked, so `text` must not be empty. The cast matters where char is
  // signed: 0xEF would otherwise be negative and count as below 0x20.
  const auto c = static_cast<unsigned char>(text[0]);
  // A carriage return counts as disallowed here, along with the other control bytes; only tab and
  // line feed pass.
  if (c < 0x20) return c == '\t' || c == '\n' ? 0 : 1;
  // U+FFFE is EF BF BE and U+FFFF is EF BF BF, so the lead byte alone decides nothing. An EF with
  // fewer than two bytes after it returns 0 and is copied as it stands.
  return c == 0xEF && text.size() >= 3 && text[1] == '\xBF' && (text[2] == '\xBE' || text[2] == '\xBF') ? 3 : 0;
}

// Both escapes: byte by byte, or through the vectorised search when `search`.
template <Markup kMarkup>
void escape(std::string_view text, std::string& out, bool search) {
  // The search takes seven bytes and only six are needed, so 0xEF fills the last place twice.
  // These bytes and the five given to find_any5 repeat what escape_of knows; a new escape has to
  // be added in all of these places, or long texts would come out differently from short ones.
  static constexpr std::uint8_t kSearched[7] = {'<', '>', '&', '"', '\'', 0xEF, 0xEF};
  // Unchanged bytes are not copied one by one but as a run, once something has to be replaced. For
  // `a<b` the stop at 1 appends `a` and `&lt;` and moves the run to 2; the append after the loop
  // writes `b`.
  std::size_t run = 0;  // copied up to here
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (search) {
      // The search starts at i itself, so the loop's own increment must already have passed the
      // last stop. Otherwise it would find the same byte again.
      i = kMarkup == Markup::xhtml ? scan::find_any7_or_below(text, i, kSearched, 0x20)
                                   : scan::find_any5(text, i, '<', '>', '&', '"', '\'');
      if (i == scan::npos) break;
    } else if (!kSpecial<kMarkup>[static_cast<unsigned char>(text[i])]) {
      continue;
    }
    std::string_view replacement = escape_of(text[i]);
    std::size_t length = 1;
    // HTML stops only at bytes that have an entity, so an empty replacement can occur only in
    // XHTML, at a control byte or 0xEF.
    if (kMarkup == Markup::xhtml && replacement.empty()) {
      length = disallowed_in_xml(text.substr(i));
      // An allowed character, such as a tab or a full-width letter beginning with EF, leaves `run`
      // where it was, so it is copied with the text around it.
      if (length == 0) continue;
      replacement = "\xEF\xBF\xBD";
    }
    out.append(text.substr(run, i - run));
    out.append(replacement);
    // Moves to the last byte of the replaced character, and the loop's increment steps past it.
    // For U+FFFE at 4 the length is 3, so i becomes 6 and the next run starts at 7.
    i += length - 1;
    run = i + 1;
  }
  out.append(text.substr(run));
}

void number(unsigned value, std::string& out) {
  // Twelve bytes hold any 32-bit value, which has at most ten digits, so the result of to_chars is
  // used without an error check.
  char buf[12];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void comment(std::string_view name, std::string& out) {
  out.append("<!-- ");
  out.append(name);
  out.append(" -->");
}

// Writes at least four upper-case digits: 0x41 gives U+0041 and 0x1F600 gives U+1F600. to_chars
// writes lower-case hex without padding, so both are put right by hand. Eight digits are enough
// for any 32-bit value.
void hex_code_point(char32_t cp, std::string& out) {
  char buf[8];
  const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(cp), 16);
  out.append("U+");
  for (auto n = res.ptr - buf; n < 4; ++n) out.push_back('0');
  for (const char* p = buf; p != res.ptr; ++p) {
    out.push_back(*p >= 'a' ? static_cast<char>(*p - 'a' + 'A') : *p);
  }
}

void gaiji_element(const syntax::GaijiNode& g, std::string& out, Markup markup) {
  // Without a resolution the description serves twice, as the attribute and as the visible text.
  // The same escape suits both places because it covers quotes as well as angle brackets.
  if (!g.resolution.resolved()) {
    out.append("<span class=\"kirune-gaiji\" data-description=\"");
    escape_text_simple(g.description, out, markup);
    out.append("\">");
    escape_text_simple(g.description, out, markup);
    out.append("</span>");
    return;
  }
  const std::u32string_view cps = g.resolution.code_points();
  out.append("<span class=\"kirune-gaiji\" data-codepoint=\"");
  // A reference may resolve to several code points. They are parted by single spaces in the
  // attribute but written without a gap in the text.
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (i > 0) out.push_back(' ');
    hex_code_point(cps[i], out);
  }
  out.append("\">");
  // The resolved text goes through the same escapes as any text: a reference
  // such as U+003C must not write markup.
  for (char32_t cp : cps) {
    // Four bytes is the longest UTF-8 form of a code point. Each character is escaped whole, which
    // lets XHTML recognise the three-byte sequences it replaces.
    char buf[4];
    escape_text_simple(std::string_view(buf, scan::encode_utf8(static_cast<std::uint32_t>(cp), buf)), out, markup);
  }
  out.append("</span>");
}

// Nothing for an empty text; XHTML has no attribute without a value.
void hidden_annotation(std::string_view raw, std::string& out, Markup markup) {
  if (raw.empty()) return;
  out.append(markup == Markup::xhtml ? "<span class=\"kirune-annotation\" hidden=\"hidden\">"
                                     : "<span class=\"kirune-annotation\" hidden>");
  escape_text(raw, out, markup);
  out.append("</span>");
}

// `warichu_open` counts the warichu spans this element's context has opened:
// a closer with none open writes nothing, so the markup stays balanced.
void annotation_element(const syntax::AnnotationNode& a, std::string& out, unsigned& warichu_open, Markup markup) {
  switch (a.subkind) {
    case syntax::AnnotationKind::WarichuOpen:
      out.append("<span class=\"kirune-warichu\">");
      ++warichu_open;
      return;
    case syntax::AnnotationKind::WarichuClose:
      if (warichu_open > 0) {
        out.append("</span>");
        --warichu_open;
      }
      return;
    case syntax::AnnotationKind::Verbatim:
      break;
  }
  // The Open end of a quoted target writes nothing back.
  hidden_annotation(a.raw, out, markup);
}

// Writes a ruby base, a reading or an emphasis target. A content that is neither plain nor a
// segment list writes nothing.
void content(const Content& c, std::string& out, Markup markup) {
  if (c.is_plain()) {
    escape_text(c.plain(), out, markup);
    return;
  }
  if (!c.is_segments()) return;
  // Warichu spans opened inside a content are closed inside it.
  unsigned warichu_open = 0;
  for (std::uint64_t i = 0; i < c.length; ++i) {
    const Segment& s = c.segments()[i];
    // A break inside the switch leaves only the switch, so this flag carries the stop out to the
    // loop. Spans opened before the unknown tag are still closed below.
    bool known = true;
    switch (s.tag) {
      case Segment::Tag::Text: escape_text(s.text(), out, markup); break;
      case Segment::Tag::Gaiji: gaiji_element(*s.gaiji(), out, markup); break;
      case Segment::Tag::Annotation: annotation_element(*s.annotation(), out, warichu_open, markup); break;
      default: known = false; break;  // a tag this reader does not know ends the list
    }
    if (!known) break;
  }
  close_warichu(warichu_open, out);
}

// Writes the start tag only, so the caller owes a `</div>`. The amount is used for Indent and
// AlignEnd and ignored for the other two kinds.
void container_open(core::ContainerKind kind, unsigned amount, std::string& out) {
  switch (kind) {
    case core::ContainerKind::Indent:
      out.append("<div class=\"kirune-container kirune-container-indent kirune-container-indent-");
      number(amount, out);
      out.append("\" data-amount=\"");
      number(amount, out);
      out.append("\">");
      return;
    case core::ContainerKind::Warichu:
      out.append("<div class=\"kirune-container kirune-container-warichu\">");
      return;
    case core::ContainerKind::Keigakomi:
      out.append("<div class=\"kirune-container kirune-container-keigakomi\">");
      return;
    case core::ContainerKind::AlignEnd:
      out.append("<div class=\"kirune-container kirune-container-align-end\" data-offset=\"");
      number(amount, out);
      out.append("\">");
      return;
  }
}

// Indexed by a heading mark's detail, where 0 gives the same class as 1. Callers take the index
// modulo the size, so 4 wraps round to `large` instead of reading past the end.
constexpr std::array<std::string_view, 4> kHeadingLevels = {"large", "large", "medium", "small"};
constexpr std::array<std::string_view, 3> kHeadingStyles = {"", " kirune-heading-run-in", " kirune-heading-window"};
constexpr std::array<std::string_view, 3> kSideNotes = {"kirune-note", "kirune-note-beside", "kirune-note-ruby"};

// Keeps the step within 1 to 5, so the set of class names stays finite: 0 gives 1, 3 stays 3 and 9
// gives 5.
unsigned step(std::uint8_t amount) { return amount == 0 ? 1u : amount > 5 ? 5u : amount; }

// The class list of a family's element, without the quotes.
void family_classes(const syntax::VocabularyMark& m, std::string& out) {
  using F = syntax::Family;
  // Box and Warichu take the same container classes as container_open when the mark opens a block,
  // so one style rule can serve both ways of writing them. The tables are indexed modulo their
  // size, which keeps an unexpected detail or variant in range.
  switch (m.family) {
    case F::Bold: out.append("kirune-bold"); return;
    case F::Italic: out.append("kirune-italic"); return;
    case F::Gothic: out.append("kirune-gothic"); return;
    case F::Larger:
      out.append("kirune-larger kirune-larger-");
      number(step(m.amount), out);
      return;
    case F::Smaller:
      out.append("kirune-smaller kirune-smaller-");
      number(step(m.amount), out);
      return;
    case F::Superscript: out.append("kirune-superscript"); return;
    case F::Subscript: out.append("kirune-subscript"); return;
    case F::SmallRight: out.append("kirune-small-right"); return;
    case F::SmallLeft: out.append("kirune-small-left"); return;
    case F::Small: out.append("kirune-small"); return;
    case F::Horizontal: out.append("kirune-horizontal"); return;
    case F::TateChuYoko: out.append(m.variant == 1 ? "kirune-tcy kirune-fraction" : "kirune-tcy"); return;
    case F::Bouten:
      out.append("kirune-bouten kirune-bouten-");
      out.append(kBoutenStyles[m.detail % kBoutenStyles.size()]);
      out.append(m.left ? " kirune-bouten-left" : " kirune-bouten-right");
      return;
    case F::Box: out.append(m.shape == syntax::Shape::BlockOpen ? "kirune-container kirune-container-keigakomi"
                                                                : "kirune-keigakomi");
      return;
    case F::Warichu: out.append(m.shape == syntax::Shape::BlockOpen ? "kirune-container kirune-container-warichu"
                                                                    : "kirune-warichu");
      return;
    case F::Heading:
      out.append("kirune-heading kirune-heading-");
      out.append(kHeadingLevels[m.detail % kHeadingLevels.size()]);
      out.append(kHeadingStyles[m.variant % kHeadingStyles.size()]);
      return;
    case F::HangingIndent: out.append("kirune-hanging-indent"); return;
    case F::LineLength: out.append("kirune-line-length"); return;
    case F::SideNote:
      out.append(kSideNotes[m.detail % kSideNotes.size()]);
      if (m.left) out.append(" kirune-note-left");
      return;
    case F::Figure: out.append("kirune-figure"); return;
    case F::Caption: out.append("kirune-caption"); return;
    case F::PageCentre: out.append("kirune-page-centre"); return;
    case F::EditorNote: out.append("kirune-editor-note"); return;
    case F::None: out.append("kirune-annotation"); return;
  }
}

// The element name of an inline family.
std::string_view inline_element(syntax::Family family) {
  switch (family) {
    case syntax::Family::Superscript: return "sup";
    case syntax::Family::Subscript: return "sub";
    case syntax::Family::Bouten: return "em";
    case syntax::Family::SideNote: return "ruby";
    default: return "span";
  }
}

// An indent in em: the first line at `first`, the lines it wraps into at
// `rest`; a line length of `length` characters when not 0.
void indent_style(unsigned first, unsigned rest, unsigned length, std::string& out) {
  out.append(" style=\"");
  // CSS measures text-indent from the padded edge, so the first line needs the difference from
  // `rest`. First 0 and rest 2 give a padding of 2em and an indent of -2em; first 3 and rest 1
  // give 1em and 2em.
  if (rest > 0 || first > 0) {
    out.append("padding-inline-start: ");
    number(rest, out);
    out.append("em; text-indent: ");
    if (first < rest) out.push_back('-');
    // The values are unsigned, so the smaller is taken from the larger and the minus sign is
    // written separately; a plain `first - rest` would wrap round.
    number(first < rest ? rest - first : first - rest, out);
    out.append("em;");
  }
  if (length > 0) {
    if (rest > 0 || first > 0) out.push_back(' ');
    out.append("max-inline-size: ");
    number(length, out);
    out.append("em;");
  }
  out.push_back('"');
}

void start_tag(std::string_view element, const syntax::VocabularyMark& m, std::string& out, Markup markup,
               std::string_view id = {}) {
  out.push_back('<');
  out.append(element);
  out.append(" class=\"");
  family_classes(m, out);
  out.push_back('"');
  if (!id.empty()) {
    out.append(" id=\"");
    escape_text_simple(id, out, markup);
    out.push_back('"');
  }
  // A hanging indent uses its two amounts as first and following lines. A line length uses the
  // first amount for both, which gives a text-indent of 0em, and the second as the width.
  if (m.family == syntax::Family::HangingIndent) indent_style(m.amount, m.amount2, 0, out);
  if (m.family == syntax::Family::LineLength) indent_style(m.amount, m.amount, m.amount2, out);
  if (m.family == syntax::Family::EditorNote && !m.note.empty()) {
    out.append(" title=\"");
    escape_text_simple(m.note, out, markup);
    out.push_back('"');
  }
  out.push_back('>');
}

}  // namespace

void vocabulary_open(const syntax::VocabularyMark& m, std::string& out, Markup markup, std::string_view id) {
  // A block mark is always a single div, whatever its family, and returns before the inner element
  // is considered. vocabulary_close tests the shape first in the same way.
  if (m.shape == syntax::Shape::BlockOpen) {
    start_tag("div", m, out, markup, id);
    return;
  }
  start_tag(inline_element(m.family), m, out, markup, id);
  // A target set upright and written small: both elements.
  if (m.family == syntax::Family::TateChuYoko && m.detail != 0) {
    syntax::VocabularyMark inner;
    inner.family = static_cast<syntax::Family>(m.detail);
    start_tag(inline_element(inner.family), inner, out, markup);
  }
}

void vocabulary_close(const syntax::VocabularyMark& open, const syntax::VocabularyMark* close, std::string& out,
                      Markup markup) {
  if (open.shape == syntax::Shape::BlockOpen) {
    out.append("</div>");
    return;
  }
  // The inner element was opened last and so must be closed first. Its name comes from the opening
  // mark's detail, not from `close`, which may be null.
  if (open.family == syntax::Family::TateChuYoko && open.detail != 0) {
    out.append("</");
    out.append(inline_element(static_cast<syntax::Family>(open.detail)));
    out.push_back('>');
  }
  if (open.family == syntax::Family::SideNote) {
    out.append("<rp>(</rp><rt>");
    // A reading given by the closing mark wins over the one on the opening mark, which also serves
    // when the paragraph ends without a closer. It is written just before `</ruby>`, after the
    // base text the caller has put out since the start tag.
    escape_text_simple(close != nullptr && !close->note.empty() ? close->note : open.note, out, markup);
    out.append("</rt><rp>)</rp>");
  }
  out.append("</");
  out.append(inline_element(open.family));
  out.push_back('>');
}

bool is_block_mark(const syntax::VocabularyMark& m) { return m.family == syntax::Family::PageCentre; }

void figure_image_end(const syntax::SashieNode& s, std::string& out, Markup markup) {
  // The first quote ends the src value, so the caller must have written `<img src="` and the
  // source and left the attribute open.
  out.append("\" alt=\"");
  escape_text_simple(s.description, out, markup);
  out.push_back('"');
  // The size is written only when both sides are known; a single one is dropped.
  if (s.width > 0 && s.height > 0) {
    out.append(" width=\"");
    number(s.width, out);
    out.append("\" height=\"");
    number(s.height, out);
    out.push_back('"');
  }
  out.append(" />");
}

void figure_element(const syntax::SashieNode& s, std::string& out, Markup markup) {
  out.append("<figure class=\"kirune-figure\"><img src=\"");
  escape_text_simple(s.file, out, markup);
  figure_image_end(s, out, markup);
  // Only a plain caption gets a figcaption; one made of segments is left out. The description has
  // already gone into the alt text by then.
  if (s.caption.is_plain()) {
    out.append("<figcaption class=\"kirune-caption\">");
    escape_text_simple(s.caption.plain(), out, markup);
    out.append("</figcaption>");
  }
  out.append("</figure>");
}

void vocabulary_mark(const syntax::AnnotationNode& a, std::string& out, Markup markup) {
  hidden_annotation(a.raw, out, markup);
}

void close_warichu(unsigned& open, std::string& out) {
  // Counts the caller's variable down to 0, so calling it again for the same paragraph writes
  // nothing.
  for (; open > 0; --open) out.append("</span>");
}

void escape_text_simple(std::string_view text, std::string& out, Markup markup) {
  markup == Markup::xhtml ? escape<Markup::xhtml>(text, out, false) : escape<Markup::html>(text, out, false);
}

void escape_text(std::string_view text, std::string& out, Markup markup) {
  // Short texts are cheaper byte by byte than through a block search.
  const bool search = text.size() >= 64;
  markup == Markup::xhtml ? escape<Markup::xhtml>(text, out, search) : escape<Markup::html>(text, out, search);
}

void escape_text_repetition_marks(std::string_view s, std::string& out, Markup markup) {
  // Splitting comes before escaping, and each piece is escaped by itself. The mark characters are
  // fixed text with nothing to escape, so they are appended directly. A slash that starts no mark
  // stays inside its piece.
  split_repetition_marks(
      s, [&](std::string_view piece) { escape_text(piece, out, markup); },
      [&](std::string_view characters) { out.append(characters); });
}

bool writes_repetition_marks(std::string_view text, bool wider_vocabulary) {
  // Both marks end in this character, so a text without it cannot hold one. The test is broader
  // than the split: a ＼ standing alone also returns true, although no mark is then found.
  return wider_vocabulary && scan::find_substring(text, 0, "\xEF\xBC\xBC") != scan::npos;  // ＼
}

void render_node(const syntax::NodeRef& node, std::string& out, Markup markup) {
  // For a node rendered by itself the count starts at 0, so a lone warichu closer writes nothing
  // and a lone opener gives an empty, closed span.
  unsigned warichu_open = 0;
  render_node(node, out, warichu_open, markup);
  close_warichu(warichu_open, out);
}

void render_node(const syntax::NodeRef& node, std::string& out, unsigned& warichu_open, Markup markup) {
  switch (node.kind) {
    case NodeKind::ruby: {
      const auto& r = node.as<syntax::RubyNode>();
      out.append("<ruby>");
      // Base and reading are written by separate calls, each closing its own warichu spans, so
      // neither can leave one open across the rt tags. The rp brackets show only where ruby is not
      // supported.
      content(r.base, out, markup);
      out.append("<rp>(</rp><rt>");
      content(r.reading, out, markup);
      out.append("</rt><rp>)</rp></ruby>");
      return;
    }
    case NodeKind::bouten: {
      const auto& b = node.as<syntax::BoutenNode>();
      out.append("<em class=\"kirune-bouten kirune-bouten-");
      out.append(kBoutenStyles[static_cast<std::size_t>(b.style) % kBoutenStyles.size()]);
      out.append(b.left ? " kirune-bouten-left\">" : " kirune-bouten-right\">");
      content(b.target, out, markup);
      out.append("</em>");
      return;
    }
    case NodeKind::tate_chu_yoko:
      out.append("<span class=\"kirune-tcy\">");
      content(node.as<syntax::TateChuYokoNode>().text, out, markup);
      out.append("</span>");
      return;
    case NodeKind::gaiji:
      gaiji_element(node.as<syntax::GaijiNode>(), out, markup);
      return;
    case NodeKind::indent:
      out.append("<span class=\"kirune-indent kirune-indent-");
      number(node.amount, out);
      out.append("\" data-amount=\"");
      number(node.amount, out);
      out.append("\"></span>");
      return;
    case NodeKind::align_end:
      // An offset of 0 gets no numbered class, only the data attribute; an offset of 2 gets both
      // `kirune-align-end-2` and `data-offset="2"`.
      if (node.amount == 0) {
        out.append("<span class=\"kirune-align-end\" data-offset=\"0\"></span>");
        return;
      }
      out.append("<span class=\"kirune-align-end kirune-align-end-");
      number(node.amount, out);
      out.append("\" data-offset=\"");
      number(node.amount, out);
      out.append("\"></span>");
      return;
    case NodeKind::warichu:
      // This kind, like the headings and sashie below, leaves only a named HTML comment, so
      // nothing of its content shows. The names are fixed literals, which matters because comment
      // does not escape them.
      comment("kirune_warichu", out);
      return;
    case NodeKind::keigakomi:
      comment("kirune_keigakomi", out);
      return;
    case NodeKind::page_break:
      out.append("<div class=\"kirune-page-break\"></div>");
      return;
    case NodeKind::section_break:
      out.append("<div class=\"kirune-section-break kirune-section-break-");
      out.append(kSectionBreaks[static_cast<std::size_t>(node.break_kind) % kSectionBreaks.size()]);
      out.append("\"></div>");
      return;
    case NodeKind::heading:
      comment("kirune_heading", out);
      return;
    case NodeKind::heading_hint:
      comment("kirune_heading_hint", out);
      return;
    case NodeKind::sashie:
      comment("kirune_sashie", out);
      return;
    case NodeKind::kaeriten:
      out.append("<sup class=\"kirune-kaeriten\">");
      escape_text_simple(node.as<syntax::KaeritenNode>().mark, out, markup);
      out.append("</sup>");
      return;
    case NodeKind::annotation:
      // The only case that passes on the caller's count: an opener and its closer are separate
      // nodes here, with other nodes of the paragraph between them.
      annotation_element(node.as<syntax::AnnotationNode>(), out, warichu_open, markup);
      return;
    case NodeKind::double_ruby:
      out.append("<span class=\"kirune-double-ruby\">\xE2\x89\xAA");  // ≪
      content(node.as<syntax::DoubleRubyNode>().content, out, markup);
      out.append("\xE2\x89\xAB</span>");  // ≫
      return;
    case NodeKind::container:
      container_open(node.container_kind, node.amount, out);
      return;
    case NodeKind::container_open:  // the node list's own kinds: no syntax node has them
    case NodeKind::container_close:
      return;
  }
}

}  // namespace kirune::render
