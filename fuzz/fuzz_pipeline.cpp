// The whole pipeline with every output: HTML, notation, the three JSON views
// and the reading outputs (the reader's book in XHTML, plain text). Checks
// the self-check, spans, HTML and XHTML well-formedness, the absence of
// sentinel code points, that the reader writes the fragment's text where a
// text has no book structure, and that the fragment written while the text is
// parsed is the same; any violation aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory_resource>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kirune/core/sentinel.h"
#include "kirune/parse/self_check.h"
#include "kirune/parse/parser.h"
#include "kirune/render/html.h"
#include "kirune/render/node_html.h"
#include "kirune/render/book/parts.h"
#include "kirune/render/book/structure.h"
#include "kirune/render/epub.h"
#include "kirune/parse/lines.h"
#include "kirune/render/notation.h"
#include "kirune/render/plain_text.h"
#include "kirune/scan/utf8.h"
#include "kirune/json/views.h"
#include "xhtml_check.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz_pipeline: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void check_span(kirune::core::Span s, std::string_view sanitized, const char* what) {
  if (s.start > s.end || s.end > sanitized.size() || !kirune::core::is_char_boundary(sanitized, s.start) ||
      !kirune::core::is_char_boundary(sanitized, s.end)) {
    fail(what, "span outside the sanitized text or off a character boundary");
  }
}

void check_no_sentinels(std::string_view out, const char* what) {
  for (std::size_t i = out.find('\xEE'); i != std::string_view::npos; i = out.find('\xEE', i + 1)) {
    if (kirune::core::is_sentinel_at(out, i)) fail(what, "sentinel code point in the output");
  }
}

// Every element opened is closed, in order; & only starts an escape; < only
// starts a tag or comment.
void check_html(std::string_view html) {
  std::vector<std::string_view> open;
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '&') {
      const std::string_view rest = html.substr(i);
      bool ok = false;
      for (std::string_view e : {"&lt;", "&gt;", "&amp;", "&quot;", "&#x27;"}) ok |= rest.starts_with(e);
      if (!ok) fail("html", "bare &");
      ++i;
      continue;
    }
    if (c != '<') {
      ++i;
      continue;
    }
    if (html.substr(i).starts_with("<!--")) {
      const std::size_t end = html.find("-->", i);
      if (end == std::string_view::npos) fail("html", "unterminated comment");
      i = end + 3;
      continue;
    }
    const std::size_t end = html.find('>', i);
    if (end == std::string_view::npos) fail("html", "unterminated tag");
    std::string_view tag = html.substr(i + 1, end - i - 1);
    i = end + 1;
    if (tag == "br /") continue;
    // A figure's image is the other element without content.
    if (tag.starts_with("img ") && tag.ends_with(" /")) continue;
    if (tag.starts_with("/")) {
      if (open.empty() || open.back() != tag.substr(1)) fail("html", tag);
      open.pop_back();
      continue;
    }
    const std::size_t space = tag.find(' ');
    const std::string_view name = tag.substr(0, space);
    for (std::string_view known : {"p", "ruby", "rp", "rt", "span", "em", "sup", "sub", "figure", "figcaption", "div"}) {
      if (name == known) {
        open.push_back(name);
        break;
      }
      if (known == "div") fail("html", tag);
    }
  }
  if (!open.empty()) fail("html", "element left open");
}

// Every piece of plain text of the normalized text (between line feeds and
// sentinels) appears in the HTML, escaped, in order: no text is lost.
// The lenient fragment writes the repetition marks ／＼ and ／″＼ as 〳〵 and
// 〴〵 wherever one text run holds them whole. Both sides are brought to the
// characters before they are compared, so a mark kept as written matches too.
std::string with_repetition_characters(std::string text) {
  for (const auto& [mark, character] : {std::pair<std::string_view, std::string_view>{"／＼", "〳〵"},
                                        std::pair<std::string_view, std::string_view>{"／″＼", "〴〵"}}) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + character.size())) {
      text.replace(at, mark.size(), character);
    }
  }
  return text;
}

void check_text_kept(std::string_view normalized, std::string_view fragment, bool repetition_marks) {
  const std::string rewritten = repetition_marks ? with_repetition_characters(std::string(fragment)) : std::string();
  const std::string_view html = repetition_marks ? std::string_view(rewritten) : fragment;
  std::size_t from = 0;
  std::size_t start = 0;
  auto piece = [&](std::size_t end) {
    if (end > start) {
      std::string escaped;
      kirune::render::escape_text_simple(normalized.substr(start, end - start), escaped);
      if (repetition_marks) escaped = with_repetition_characters(std::move(escaped));
      const std::size_t at = html.find(escaped, from);
      if (at == std::string_view::npos) fail("html", "plain text lost");
      from = at + escaped.size();
    }
  };
  for (std::size_t i = 0; i < normalized.size(); ++i) {
    if (normalized[i] == '\n') {
      piece(i);
      start = i + 1;
    } else if (kirune::core::is_sentinel_at(normalized, i)) {
      piece(i);
      start = i + 3;
      i += 2;
    }
  }
  piece(normalized.size());
}

// Every check on one reading of `source`.
// The reader's book: every EPUB part, the title page and the labels are
// well-formed XHTML once made XML-safe as the package makes them, with
// nothing left open and no sentinel. Parts are kept small so that splitting
// runs on small inputs too.
// The parts a writer ends, kept whole.
class KeptParts final : public kirune::render::book::PartSink {
 public:
  void end_part(bool, std::string& buffer) override {
    parts.push_back(buffer);
    buffer.clear();
  }
  std::vector<std::string> parts;
};

void check_reader(const kirune::parse::ParsedDocument& doc) {
  namespace render = kirune::render;
  namespace book = kirune::render::book;
  const book::TextStructure structure = book::find_structure(doc);
  book::PartsOptions options;
  options.style.markup = kirune::render::Markup::xhtml;
  options.style.images = book::ImageLinks::package_file;
  options.style.part_size = 256;
  options.style.max_container_depth = 32;
  book::Illustrations illustrations(nullptr, nullptr);
  KeptParts kept;
  std::string buffer;
  book::PartWriter writer(doc, structure, options, illustrations, kept, buffer);
  writer.run();
  if (kept.parts.empty()) fail("reader", "no part");
  for (const std::string& part : kept.parts) {
    const std::string body = "<body>" + part + "</body>";
    const std::string problem = kirune::testing::xhtml_problem(body, false);
    if (!problem.empty()) fail("reader xhtml", problem);
  }
  std::string title;
  book::append_title_page(book::read_front_matter(doc, structure, kirune::render::Markup::xhtml, "", ""), "", title);
  if (!title.empty()) title = "<body>" + title + "</body>";
  if (!title.empty() && !kirune::testing::xhtml_problem(title, false).empty()) fail("reader title page", title);
  // Every heading of the contents is written, with its id, in the part it names.
  for (std::size_t i = 0; i < writer.headings().size(); ++i) {
    const book::BookHeading& h = writer.headings()[i];
    if (h.part >= kept.parts.size() || h.label.empty()) fail("reader heading", h.label);
    if (kept.parts[h.part].find("id=\"" + book::heading_id(i) + "\"") == std::string::npos) {
      fail("reader heading", "a heading of the contents is not in its part");
    }
    check_no_sentinels(h.label, "reader heading");
  }

  // Without headings (run-in and window ones too), illustrations, title
  // lines, a symbol block, a colophon, centred pages or lines that are
  // end-aligned or indented (blocks of their own on the page), the page's
  // text is the fragment.
  bool plain = structure.front_lines.empty() && structure.notes_start == render::kNoOffset &&
               structure.colophon_start == render::kNoOffset;
  for (const auto& e : doc.registry_values) {
    if (e.tag != kirune::parse::EntryTag::InlineNode && e.tag != kirune::parse::EntryTag::BlockLeaf) continue;
    const auto kind = e.node.kind;
    if (kind == kirune::core::NodeKind::heading_hint || kind == kirune::core::NodeKind::sashie ||
        kind == kirune::core::NodeKind::align_end || kind == kirune::core::NodeKind::indent ||
        (kind == kirune::core::NodeKind::annotation &&
         (e.node.as<kirune::syntax::AnnotationNode>().heading_level > 0 ||
          e.node.as<kirune::syntax::AnnotationNode>().mark.family == kirune::syntax::Family::Heading))) {
      plain = false;
    }
    // A centred page is a block of its content on the page, an empty mark in
    // the fragment.
    if (kind == kirune::core::NodeKind::annotation &&
        e.node.as<kirune::syntax::AnnotationNode>().mark.family == kirune::syntax::Family::PageCentre) {
      plain = false;
    }
  }
  if (plain) {
    KeptParts page;
    book::PartWriter(doc, structure, {}, illustrations, page, buffer).run();
    if (page.parts.size() != 1 || page.parts[0] != kirune::render::render_html(doc)) {
      fail("reader page", "not the fragment");
    }
  }

  std::string text;
  render::render_plain_text(doc, {kirune::RubyText::paren, false}, text);
  check_no_sentinels(text, "text");
  if (!kirune::scan::is_valid_utf8(text)) fail("text", "invalid UTF-8");
  if (!text.empty() && text.back() != '\n') fail("text", "a line without its line feed");
}

void check_reading(std::string_view source, kirune::ParseOptions leniency) {
  kirune::parse::Parser driver;
  if (driver.parse(source, leniency)) fail("parse", "refused valid UTF-8");
  const std::string_view sanitized = driver.document().sanitized;
  const kirune::parse::ParsedDocument& doc = driver.document();

  const auto problems = kirune::parse::self_check(doc);
  if (!problems.empty()) fail("self-check", problems.front().short_code());
  for (const auto& d : doc.diagnostics) check_span(d.span, sanitized, "diagnostics");
  for (const auto& n : doc.source_nodes) check_span(n.span, sanitized, "nodes");
  // What only a lenient rule read is one of the constructs, in text order;
  // strict reading has none.
  if (leniency.is_strict() && !doc.lenient_only.empty()) fail("lenient notes", "in strict reading");
  {
    std::set<std::pair<std::uint32_t, std::uint32_t>> constructs;
    for (const auto& n : doc.source_nodes) constructs.emplace(n.span.start, n.span.end);
    std::uint32_t last = 0;
    for (const auto& c : doc.lenient_only) {
      if (c.span.start < last) fail("lenient notes", "out of order");
      last = c.span.start;
      if (!constructs.contains({c.span.start, c.span.end})) fail("lenient notes", "not a construct's span");
    }
  }
  for (const auto& l : doc.pair_links) {
    check_span(l.open, sanitized, "pairs");
    check_span(l.close, sanitized, "pairs");
  }

  const std::string html = kirune::render::render_html(doc);
  const std::string notation = kirune::render::serialize(doc);
  check_no_sentinels(html, "html");
  check_no_sentinels(notation, "notation");
  if (!kirune::scan::is_valid_utf8(html)) fail("html", "invalid UTF-8");
  if (!kirune::scan::is_valid_utf8(notation)) fail("notation", "invalid UTF-8");
  check_html(html);
  check_text_kept(doc.normalized, html, doc.leniency.wider_vocabulary);
  check_reader(doc);

  // The fragment written while the text is parsed, in pieces down to a line
  // and through a small sink chunk, is the whole parse's fragment.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{64}}) {
    std::string streamed, buffer;
    kirune::StringSink sink(streamed);
    kirune::render::HtmlStream stream(leniency.wider_vocabulary, buffer, sink, 16, piece);
    kirune::parse::Parser streaming;
    if (streaming.parse_streamed(source, leniency, stream)) fail("streamed html", "refused");
    if (streamed != html) fail("streamed html", "differs from the whole parse's");
  }

  // Re-emitted notation is a fixed point: parsing and re-emitting it again
  // gives the same text. One class is excluded because its form is fixed by
  // design: an emphasis with several back-to-back quoted targets 「A」「B」 is
  // re-emitted as one joined target 「A、B」, which can make a later quoted
  // target occur earlier than before and so change what it becomes.
  if (notation.find("\xE3\x80\x8D\xE3\x80\x8C") == std::string::npos) {  // 」「
    kirune::parse::Parser again;
    if (again.parse(notation, leniency)) fail("notation", "refused");
    if (kirune::render::serialize(again.document()) != notation) fail("notation", "not a fixed point");
  }
  for (const std::string& json : {kirune::json::serialize_diagnostics(doc.diagnostics),
                                  kirune::json::serialize_nodes(doc.source_nodes),
                                  kirune::json::serialize_pairs(doc.pair_links)}) {
    if (!json.starts_with("{\"schema_version\":1,\"data\":[") || !json.ends_with("]}")) fail("json", json);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  if (!kirune::scan::is_valid_utf8(source)) return -1;  // the module only passes valid UTF-8
  check_reading(source, {});
  check_reading(source, kirune::ParseOptions::lenient());
  return 0;
}
