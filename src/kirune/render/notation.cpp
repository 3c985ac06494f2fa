// Notation serializer. Parse in; canonical notation text out.
#include "kirune/render/notation.h"

#include <array>
#include <charconv>

#include "kirune/parse/classify/vocabulary.h"
#include "kirune/parse/sanitize.h"
#include "kirune/parse/sentinel_walk.h"
#include "kirune/scan/search.h"
#include "kirune/syntax/keywords.h"

namespace kirune::render {
namespace {

using parse::walk_normalized_text;

using syntax::Content;
using syntax::NodeKind;
using syntax::Segment;

constexpr std::string_view kIdeographicComma = "、";

void unsupported(std::string_view name, NewlineCappedWriter& w) {
  w.write_mark("<!-- unsupported-kirune: ");
  w.write_mark(name);
  w.write_mark(" -->");
}

void gaiji_form(const syntax::GaijiNode& g, NewlineCappedWriter& w) {
  w.write_mark("※");
  w.write_mark("［＃「");
  w.write_text(g.description);
  w.write_mark("」");
  if (g.has_men_ku_ten) {
    w.write_mark(kIdeographicComma);
    w.write_text(g.men_ku_ten);
  }
  w.write_mark("］");
}

// A content in order: plain text, text segments and raw annotations as they
// are; a gaiji in its notation form, or (for the plain text of a target) as
// its description only.
void write_content(const Content& c, NewlineCappedWriter& w, bool gaiji_as_notation) {
  if (c.is_plain()) {
    w.write_text(c.plain());
    return;
  }
  if (!c.is_segments()) return;
  for (std::uint64_t i = 0; i < c.length; ++i) {
    const Segment& s = c.segments()[i];
    switch (s.tag) {
      case Segment::Tag::Text: w.write_text(s.text()); break;
      case Segment::Tag::Gaiji:
        if (gaiji_as_notation) {
          gaiji_form(*s.gaiji(), w);
        } else {
          w.write_text(s.gaiji()->description);
        }
        break;
      case Segment::Tag::Annotation: w.write_text(s.annotation()->raw); break;
      default: return;
    }
  }
}

void content(const Content& c, NewlineCappedWriter& w) { write_content(c, w, true); }
void plain_text(const Content& c, NewlineCappedWriter& w) { write_content(c, w, false); }

using parse::classify::FormRow;
using parse::classify::grammar_row;
using H = parse::classify::Handler;

struct NoQuotation {
  void operator()() const {}
};

// ［＃form］ for `row`, its slots filled: N with `amount`, B and L with the
// keyword `word`, K and * with the node's text `word`, and X by `quotation`,
// which writes what stands between the form's 「 and 」.
template <class Quotation = NoQuotation>
void write_row(const FormRow& row, NewlineCappedWriter& w, unsigned amount = 0, std::string_view word = {},
               Quotation&& quotation = {}) {
  w.write_mark(syntax::kAnnotationOpen);
  parse::classify::fill_form(
      row.form, [&](std::string_view literal) { w.write_mark(literal); },
      [&](char slot) {
        switch (slot) {
          case 'N': w.write_number(amount); break;
          case 'X': quotation(); break;
          case 'B':
          case 'L': w.write_mark(word); break;
          default: w.write_text(word); break;
        }
      });
  w.write_mark(syntax::kAnnotationClose);
}

// An emphasis target inside the form's 「…」: its text pieces between
// ideographic commas, each its own quotation (「a」「b」), gaiji and
// annotations left out; nothing when no piece has text.
void quoted_targets(const Content& target, NewlineCappedWriter& w) {
  if (target.is_plain()) {
    w.write_text(target.plain());
    return;
  }
  if (!target.is_segments()) return;
  bool any = false;
  for (std::uint64_t i = 0; i < target.length; ++i) {
    const Segment& s = target.segments()[i];
    if (s.tag == Segment::Tag::Gaiji || s.tag == Segment::Tag::Annotation) continue;
    if (s.tag != Segment::Tag::Text) break;
    std::string_view rest = s.text();
    while (true) {
      const std::size_t cut = scan::find_substring(rest, 0, kIdeographicComma);
      const std::string_view piece = rest.substr(0, cut);
      if (!piece.empty()) {
        if (any) w.write_mark("」「");
        w.write_text(piece);
        any = true;
      }
      if (cut == scan::npos) break;
      rest.remove_prefix(cut + kIdeographicComma.size());
    }
  }
}

// Each ContainerKind's rows: its opening, its opening with an amount (an
// indent block of other than one character, an align-end block off the line
// end), its closing.
struct ContainerRows {
  H open, open_amount, close;
  unsigned plain_amount;
};
constexpr std::array<ContainerRows, 4> kContainerRows = {{
    {H::IndentBlockOpen, H::IndentBlockAmount, H::IndentBlockClose, 1},
    {H::WarichuOpen, H::WarichuOpen, H::WarichuClose, 0},
    {H::KeigakomiOpen, H::KeigakomiOpen, H::KeigakomiClose, 0},
    {H::AlignEndBlockOpen, H::AlignEndBlockOffset, H::AlignEndBlockClose, 0},
}};
const ContainerRows& container_rows(core::ContainerKind kind) {
  return kContainerRows[static_cast<std::size_t>(kind) % kContainerRows.size()];
}

// The walk's calls: text as it is, each sentinel as the notation form of
// what it stands for. The only stops are sentinel lead bytes.
struct NotationWalk {
  NewlineCappedWriter& w;

  void text(std::string_view s) { w.write_text(s); }
  void stop(char, std::size_t) {}
  void sentinel(const parse::RegistryEntry* entry) {
    if (entry == nullptr) return;
    switch (entry->tag) {
      case parse::EntryTag::InlineNode:
      case parse::EntryTag::BlockLeaf:
        serialize_node(entry->node, w);
        return;
      case parse::EntryTag::ContainerOpen: {
        const ContainerRows& rows = container_rows(entry->container);
        write_row(grammar_row(entry->amount != rows.plain_amount ? rows.open_amount : rows.open), w, entry->amount);
        return;
      }
      case parse::EntryTag::ContainerClose:
        write_row(grammar_row(container_rows(entry->container).close), w);
        return;
      case parse::EntryTag::Unfilled:
        return;
    }
  }
};

}  // namespace

void NewlineCappedWriter::write_text(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = scan::find_byte(text, pos, '\n');
    if (lf == scan::npos) {
      out_.append(text.substr(pos));
      run_ = 0;
      return;
    }
    if (lf > pos) {
      out_.append(text.substr(pos, lf - pos));
      run_ = 1;
      out_.push_back('\n');
    } else {
      line_feed();
    }
    pos = lf + 1;
  }
}

void NewlineCappedWriter::write_char(char c) {
  if (c == '\n') {
    line_feed();
    return;
  }
  run_ = 0;
  out_.push_back(c);
}

void NewlineCappedWriter::write_mark(std::string_view mark) {
  run_ = 0;
  out_.append(mark);
}

void NewlineCappedWriter::write_number(unsigned value) {
  char buf[12];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  write_text(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

void serialize_node(const syntax::NodeRef& node, NewlineCappedWriter& w) {
  switch (node.kind) {
    case NodeKind::ruby: {
      const auto& r = node.as<syntax::RubyNode>();
      w.write_mark("｜");
      content(r.base, w);
      w.write_mark("《");
      content(r.reading, w);
      w.write_mark("》");
      return;
    }
    case NodeKind::bouten: {
      const auto& b = node.as<syntax::BoutenNode>();
      if (b.target_adjacent) plain_text(b.target, w);
      write_row(grammar_row(H::Bouten, 0, b.left), w, 0, syntax::keyword(b.style),
                [&] { quoted_targets(b.target, w); });
      return;
    }
    case NodeKind::tate_chu_yoko: {
      const auto& t = node.as<syntax::TateChuYokoNode>();
      if (t.target_adjacent) plain_text(t.text, w);
      write_row(grammar_row(H::TateChuYoko), w, 0, {}, [&] { plain_text(t.text, w); });
      return;
    }
    case NodeKind::gaiji:
      gaiji_form(node.as<syntax::GaijiNode>(), w);
      return;
    case NodeKind::indent:
      // Always with its amount: ［＃字下げ］ alone is no indent.
      write_row(grammar_row(H::Indent), w, node.amount);
      return;
    case NodeKind::align_end:
      write_row(grammar_row(node.amount == 0 ? H::AlignEnd : H::AlignEndOffset), w, node.amount);
      return;
    case NodeKind::warichu:
      unsupported("kirune_warichu", w);
      return;
    case NodeKind::keigakomi:
      unsupported("kirune_keigakomi", w);
      return;
    case NodeKind::page_break:
      write_row(grammar_row(H::PageBreak), w);
      return;
    case NodeKind::section_break:
      write_row(grammar_row(H::SectionBreak, static_cast<std::uint8_t>(node.break_kind)), w);
      return;
    case NodeKind::heading:
      unsupported("kirune_heading", w);
      return;
    case NodeKind::heading_hint: {
      const auto& h = node.as<syntax::HeadingHintNode>();
      write_row(grammar_row(H::HeadingHint), w, 0, parse::classify::level_word(static_cast<std::uint8_t>(h.level)),
                [&] { w.write_text(h.target); });
      return;
    }
    case NodeKind::sashie:
      // An illustration the wider vocabulary read is written as it was read.
      if (const auto& s = node.as<syntax::SashieNode>(); !s.raw.empty()) {
        w.write_text(s.raw);
        return;
      }
      write_row(grammar_row(H::Sashie), w, 0, node.as<syntax::SashieNode>().file);
      return;
    case NodeKind::kaeriten:
      // The K slot takes the mark as it was read, an okurigana's （…） included.
      write_row(grammar_row(H::Kaeriten), w, 0, node.as<syntax::KaeritenNode>().mark);
      return;
    case NodeKind::annotation:
      w.write_text(node.as<syntax::AnnotationNode>().raw);
      return;
    case NodeKind::double_ruby:
      w.write_mark("《《");
      content(node.as<syntax::DoubleRubyNode>().content, w);
      w.write_mark("》》");
      return;
    case NodeKind::container:
      unsupported("kirune_container", w);
      return;
    case NodeKind::container_open:  // the node list's own kinds: no syntax node has them
    case NodeKind::container_close:
      return;
  }
}

void serialize(const parse::ParsedDocument& doc, std::string& out) {
  const std::string_view text = doc.normalized;
  NewlineCappedWriter w(std::move(out), 2 * text.size());
  NotationWalk walk{w};
  walk_normalized_text(
      doc, [](std::string_view t, std::size_t from) { return scan::find_byte(t, from, 0xEE); }, walk);
  out = w.take();
  if (auto ruled = parse::separate_ruler_lines(out)) out = std::move(*ruled);
}

std::string serialize(const parse::ParsedDocument& doc) {
  std::string out;
  serialize(doc, out);
  return out;
}

}  // namespace kirune::render
