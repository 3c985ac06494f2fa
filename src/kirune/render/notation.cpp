// Notation serializer. Parse in; canonical notation text out.
#include "kirune/render/notation.h"

#include <array>
#include <charconv>

#include "kirune/parse/sanitize.h"
#include "kirune/scan/search.h"
#include "kirune/core/fatal.h"

namespace kirune::render {
namespace {

using syntax::Content;
using syntax::NodeKind;
using syntax::Segment;

constexpr std::array<std::string_view, syntax::kBoutenStyleCount> kBoutenNames = {
    "傍点",     "白ゴマ傍点", "丸傍点", "白丸傍点", "二重丸傍点", "蛇の目傍点",
    "ばつ傍点", "白三角傍点", "波線",   "傍線",     "二重傍線"};

constexpr std::array<std::string_view, 3> kSectionBreakNames = {"改丁", "改段", "改見開き"};

struct ContainerForms {
  std::string_view open, close;
};
constexpr std::array<ContainerForms, 4> kContainerForms = {{
    {"［＃ここから字下げ］", "［＃ここで字下げ終わり］"},
    {"［＃割り注］", "［＃割り注終わり］"},
    {"［＃罫囲み］", "［＃罫囲み終わり］"},
    {"［＃ここから地付き］", "［＃ここで地付き終わり］"},
}};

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

void quoted(std::string_view piece, NewlineCappedWriter& w) {
  w.write_mark("「");
  w.write_text(piece);
  w.write_mark("」");
}

void quoted_targets(const Content& target, NewlineCappedWriter& w) {
  if (target.is_plain()) {
    quoted(target.plain(), w);
    return;
  }
  bool any = false;
  if (target.is_segments()) {
    for (std::uint64_t i = 0; i < target.length; ++i) {
      const Segment& s = target.segments()[i];
      if (s.tag == Segment::Tag::Gaiji || s.tag == Segment::Tag::Annotation) continue;
      if (s.tag != Segment::Tag::Text) break;
      std::string_view rest = s.text();
      while (true) {
        const std::size_t cut = scan::find_substring(rest, 0, kIdeographicComma);
        const std::string_view piece = rest.substr(0, cut);
        if (!piece.empty()) {
          quoted(piece, w);
          any = true;
        }
        if (cut == scan::npos) break;
        rest.remove_prefix(cut + kIdeographicComma.size());
      }
    }
  }
  if (!any) w.write_mark("「」");
}

bool is_sentinel_at(std::string_view t, std::size_t i) {
  return i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80 &&
         static_cast<unsigned char>(t[i + 2]) >= 0x81 && static_cast<unsigned char>(t[i + 2]) <= 0x84;
}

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
    case NodeKind::Ruby: {
      const auto& r = node.as<syntax::RubyNode>();
      w.write_mark("｜");
      content(r.base, w);
      w.write_mark("《");
      content(r.reading, w);
      w.write_mark("》");
      return;
    }
    case NodeKind::Bouten: {
      const auto& b = node.as<syntax::BoutenNode>();
      if (b.target_adjacent) plain_text(b.target, w);
      w.write_mark("［＃");
      quoted_targets(b.target, w);
      w.write_mark(b.left ? "の左に" : "に");
      w.write_mark(kBoutenNames[static_cast<std::size_t>(b.style) % kBoutenNames.size()]);
      w.write_mark("］");
      return;
    }
    case NodeKind::TateChuYoko: {
      const auto& t = node.as<syntax::TateChuYokoNode>();
      if (t.target_adjacent) plain_text(t.text, w);
      w.write_mark("［＃「");
      plain_text(t.text, w);
      w.write_mark("」は縦中横］");
      return;
    }
    case NodeKind::Gaiji:
      gaiji_form(node.as<syntax::GaijiNode>(), w);
      return;
    case NodeKind::Indent:
      if (node.amount == 1) {
        w.write_mark("［＃字下げ］");
        return;
      }
      w.write_mark("［＃");
      w.write_number(node.amount);
      w.write_mark("字下げ］");
      return;
    case NodeKind::AlignEnd:
      if (node.amount == 0) {
        w.write_mark("［＃地付き］");
        return;
      }
      w.write_mark("［＃地から");
      w.write_number(node.amount);
      w.write_mark("字上げ］");
      return;
    case NodeKind::Warichu:
      unsupported("kirune_warichu", w);
      return;
    case NodeKind::Keigakomi:
      unsupported("kirune_keigakomi", w);
      return;
    case NodeKind::PageBreak:
      w.write_mark("［＃改ページ］");
      return;
    case NodeKind::SectionBreak:
      w.write_mark("［＃");
      w.write_mark(kSectionBreakNames[static_cast<std::size_t>(node.break_kind) % kSectionBreakNames.size()]);
      w.write_mark("］");
      return;
    case NodeKind::Heading:
      unsupported("kirune_heading", w);
      return;
    case NodeKind::HeadingHint: {
      const auto& h = node.as<syntax::HeadingHintNode>();
      w.write_mark("［＃「");
      w.write_text(h.target);
      switch (h.level) {
        case syntax::HeadingLevel::Large: w.write_mark("」は大見出し］"); break;
        case syntax::HeadingLevel::Medium: w.write_mark("」は中見出し］"); break;
        default: w.write_mark("」は小見出し］"); break;
      }
      return;
    }
    case NodeKind::Sashie:
      w.write_mark("［＃挿絵（");
      w.write_text(node.as<syntax::SashieNode>().file);
      w.write_mark("）入る］");
      return;
    case NodeKind::Kaeriten:
      w.write_mark("［＃");
      w.write_text(node.as<syntax::KaeritenNode>().mark);
      w.write_mark("］");
      return;
    case NodeKind::Annotation:
      w.write_text(node.as<syntax::AnnotationNode>().raw);
      return;
    case NodeKind::DoubleRuby:
      w.write_mark("《《");
      content(node.as<syntax::DoubleRubyNode>().content, w);
      w.write_mark("》》");
      return;
    case NodeKind::Container:
      unsupported("kirune_container", w);
      return;
  }
}

void serialize(const parse::ParsedDocument& doc, std::string& out) {
  const std::string_view text = doc.normalized;
  NewlineCappedWriter w(std::move(out), 2 * text.size());
  std::size_t pending = 0;
  std::size_t from = 0;
  while (true) {
    const std::size_t i = scan::find_byte(text, from, 0xEE);
    if (i == scan::npos) break;
    if (!is_sentinel_at(text, i)) {
      from = i + 1;
      continue;
    }
    w.write_text(text.substr(pending, i - pending));
    if (i > 0xFFFFFFFFu) core::fatal("normalized fits u32 per Phase 0 cap");
    const parse::RegistryEntry* entry = doc.lookup(static_cast<std::uint32_t>(i));
    const auto byte = static_cast<std::uint8_t>(text[i + 2]);
    if (entry != nullptr && parse::sentinel_byte_for(entry->tag) == byte) {
      switch (entry->tag) {
        case parse::EntryTag::InlineNode:
        case parse::EntryTag::BlockLeaf:
          serialize_node(entry->node, w);
          break;
        case parse::EntryTag::ContainerOpen:
          w.write_mark(kContainerForms[static_cast<std::size_t>(entry->container) % 4].open);
          break;
        case parse::EntryTag::ContainerClose:
          w.write_mark(kContainerForms[static_cast<std::size_t>(entry->container) % 4].close);
          break;
        case parse::EntryTag::Unfilled:
          break;
      }
    }
    pending = i + 3;
    from = pending;
  }
  w.write_text(text.substr(pending));
  out = w.take();
  if (auto ruled = parse::separate_ruler_lines(out)) out = std::move(*ruled);
}

std::string serialize(const parse::ParsedDocument& doc) {
  std::string out;
  serialize(doc, out);
  return out;
}

}  // namespace kirune::render
