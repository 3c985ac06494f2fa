// The public interface over the parse stages and the writers.
#include "kirune/kirune.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory_resource>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "kirune/parse/classify/vocabulary.h"
#include "kirune/parse/classify/gaiji_catalogue.h"
#include "kirune/parse/findings.h"
#include "kirune/parse/headings.h"
#include "kirune/syntax/keywords.h"
#include "kirune/syntax/nodes.h"
#include "kirune/parse/inspect.h"
#include "kirune/parse/parser.h"
#include "kirune/render/epub.h"
#include "kirune/parse/positions.h"
#include "kirune/parse/structure.h"
#include "kirune/render/formats.h"
#include "kirune/render/plain_text.h"
#include "kirune/render/html.h"
#include "kirune/render/page.h"
#include "kirune/render/stylesheets.h"
#include "kirune/scan/utf8.h"

#ifndef KIRUNE_VERSION
#error "KIRUNE_VERSION is set by the build"
#endif

namespace kirune {

std::string_view version() noexcept { return KIRUNE_VERSION; }

std::size_t valid_utf8_length(std::string_view bytes) noexcept { return scan::valid_utf8_prefix(bytes); }

std::string_view stylesheet() noexcept { return render::default_stylesheet(); }

// A document is the driver that made its parse, and the buffer its sink
// outputs are rendered into first.
struct Document::State {
  // The options of the latest run, which options() returns; a refused text changes them too.
  ParseOptions options;
  parse::Parser driver;
  // Scratch space whose content means nothing between calls. The const render calls write to it
  // through the state pointer, so two sink renders of one document must not overlap.
  std::string buffer;

  // With `stream`, the parse goes to it as it is made and no document is
  // kept.
  void run(std::string_view utf8, const ParseOptions& opts, parse::Residence residence,
           parse::NormalizedStream* stream = nullptr) {
    options = opts;
    // An empty result means the text was accepted. With a stream the residence is not used.
    const std::optional<parse::Refusal> refused =
        stream != nullptr ? driver.parse_streamed(utf8, opts, *stream) : driver.parse(utf8, opts, residence);
    if (!refused) return;
    const std::string offset = std::to_string(refused->offset);
    if (refused->reason == parse::Refusal::Reason::invalid_utf8) {
      throw Error(ErrorCode::invalid_utf8, refused->offset, "not valid UTF-8 at byte offset " + offset);
    }
    // Any reason other than invalid UTF-8 is reported as a text that is too long; both errors
    // carry the offset as a number and in the message.
    throw Error(ErrorCode::text_too_long, refused->offset,
                "text exceeds the 4 GiB limit (" + offset + " bytes after sanitizing)");
  }

  const parse::ParsedDocument& doc() const { return driver.document(); }
};

// The bound takes editor_note as the last kind. A kind added after it would get an empty name
// until the bound moves with it.
std::string_view kind_name(ConstructKind kind) noexcept {
  return static_cast<std::size_t>(kind) <= static_cast<std::size_t>(ConstructKind::editor_note)
             ? syntax::wire_name(kind)
             : std::string_view{};
}

// `family` wins because nodes() sets it when a node reads as a different construct than its bare
// kind says. Otherwise the kind indexes the name table, and a value past the table gives an empty
// name.
std::string_view Node::kind_name() const noexcept {
  if (!family.empty()) return family;
  const auto index = static_cast<std::size_t>(kind);
  return index < core::kNodeWireNames.size() ? core::kNodeWireNames[index] : std::string_view{};
}

// ---------------------------------------------------------------------------

Document::Document() : state_(std::make_unique<State>()) {}
// The moves and the destructor are defaulted here, where State is a complete type, as its
// unique_ptr needs. A document moved from has no state, so it may only be destroyed or assigned
// to.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// HTML, the page and plain text go to a sink in chunks of this size, from a
// buffer reused across calls; the other formats are rendered whole into that
// buffer and written once.
constexpr std::size_t kSinkChunk = 256 * 1024;

// Among the formats only html reaches the sink in chunks; every other value is rendered whole and
// gives the sink a single write.
void Document::render(Format format, Sink& out) const {
  if (format == Format::html) {
    render::render_html(state_->doc(), state_->buffer, out, kSinkChunk);
    return;
  }
  render::render_format(state_->doc(), format, state_->buffer);
  out.write(state_->buffer);
}

void Document::render(const PageOptions& options, Sink& out) const {
  render::write_page(state_->doc(), options, state_->buffer, out, kSinkChunk);
}

// The book is built as one string outside the shared buffer, so it is held in memory whole;
// write_epub() takes a file descriptor instead.
void Document::render(const EpubOptions& options, Sink& out) const { out.write(render(options)); }

void Document::render(const TextOptions& options, Sink& out) const {
  render::render_plain_text(state_->doc(), options, state_->buffer, out, kSinkChunk);
}

// `out` is a std::string, so this picks the string overload below and leaves the shared buffer
// alone.
std::string Document::render(Format format) const {
  std::string out;
  render(format, out);
  return out;
}

void Document::render(Format format, std::string& out) const { render::render_format(state_->doc(), format, out); }

// Runs the sink overload on a string, so unlike the other string results this one passes through
// the shared buffer.
std::string Document::render(const PageOptions& options) const {
  std::string out;
  StringSink sink(out);
  render(options, sink);
  return out;
}

std::string Document::render(const EpubOptions& options) const { return render::epub_bytes(state_->doc(), options); }

std::string Document::render(const TextOptions& options) const {
  std::string out;
  render::render_plain_text(state_->doc(), options, out);
  return out;
}

void Document::write_epub(const EpubOptions& options, int fd) const {
  render::write_epub_file(state_->doc(), options, fd);
}

// Copies the parse's records into the public type, in their order, with severity and code worked
// out from each record.
std::vector<Diagnostic> Document::diagnostics() const {
  std::vector<Diagnostic> out;
  out.reserve(state_->doc().diagnostics.size());
  for (const core::Diagnostic& d : state_->doc().diagnostics) {
    Diagnostic p;
    p.kind = d.kind;
    p.severity = d.severity();
    p.span = d.span;
    p.codepoint = d.code_point;
    // Only the two bracket kinds are asked for a pair; the others keep the default.
    if (p.kind == DiagnosticKind::unclosed_bracket || p.kind == DiagnosticKind::unmatched_close) p.pair = d.pair();
    p.code = d.code();
    out.push_back(p);
  }
  return out;
}

std::vector<Node> Document::nodes() const {
  std::vector<Node> out;
  out.reserve(state_->doc().source_nodes.size());
  for (const parse::SourceNode& n : state_->doc().source_nodes) {
    Node p;
    // The tag is tested first, since a container's kind comes from the tag and entry.node is left
    // unread.
    switch (n.entry.tag) {
      case parse::EntryTag::ContainerOpen: p.kind = NodeKind::container_open; break;
      case parse::EntryTag::ContainerClose: p.kind = NodeKind::container_close; break;
      default:
        p.kind = n.entry.node.kind;
        // Compares the construct the whole node reads as with the one its kind alone stands for.
        // Only when they differ is `family` filled, and Node::kind_name() then reports that name
        // in place of the kind's.
        if (const ConstructKind as_read = syntax::construct_kind(n.entry.node);
            as_read != syntax::construct_kind(n.entry.node.kind)) {
          p.family = syntax::wire_name(as_read);
        }
        break;
    }
    p.span = n.span;
    out.push_back(p);
  }
  return out;
}

std::vector<Pair> Document::pairs() const {
  std::vector<Pair> out;
  out.reserve(state_->doc().pair_links.size());
  for (const parse::PairLink& l : state_->doc().pair_links) {
    out.push_back(Pair{l.kind, l.open, l.close});
  }
  return out;
}

// The final return answers for a value outside the enumeration, which a cast could produce.
std::string_view severity_name(FindingSeverity severity) noexcept {
  switch (severity) {
    case FindingSeverity::note: return "note";
    case FindingSeverity::warning: return "warning";
    case FindingSeverity::error: return "error";
  }
  return "warning";
}

namespace {

// Indexed by the value of FindingKind, so the names must stand in the order of the enumerators.
constexpr std::array<std::string_view, 12> kFindingKindNames = {
    "unclosed_bracket", "unmatched_close",      "source_contains_pua", "unrecognised_annotation",
    "target_not_found", "unresolved_gaiji",     "unclosed_block",      "unopened_block_close",
    "lenient_only",     "replaced_blocks",      "distant_close",       "invalid_encoding"};
// Catches a kind added or removed at the end without its name. It compares counts only, so two
// names swapped would still compile.
static_assert(static_cast<std::size_t>(FindingKind::invalid_encoding) + 1 == kFindingKindNames.size());

}  // namespace

std::string_view kind_name(FindingKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  return index < kFindingKindNames.size() ? kFindingKindNames[index] : std::string_view{};
}

std::vector<Finding> Document::findings() const {
  return parse::collect_findings(state_->doc());
}

// Of the options only keep_notes is read.
void Document::findings(const std::function<void(const Finding&)>& each, const FindingsOptions& options) const {
  parse::for_each_finding(state_->doc(), each, options.keep_notes);
}

// Sets up a cursor for a single offset; positions() shares one cursor among many and suits a batch
// better.
Position Document::position(std::uint32_t sanitized_offset) const {
  parse::PositionCursor cursor(state_->doc());
  return cursor.at(sanitized_offset);
}

// The offsets may come in any order and may repeat; each answer lands at its offset's own index.
// For {40, 5, 12} the sorted order is {1, 2, 0}, so the cursor is asked for 5, 12 and 40 and fills
// out[1], out[2] and out[0].
std::vector<Position> Document::positions(std::span<const std::uint32_t> offsets) const {
  std::vector<std::uint32_t> order(offsets.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices and not the offsets, so the shared cursor is never asked to go back while the
  // caller's order is still known.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return offsets[a] < offsets[b]; });
  std::vector<Position> out(offsets.size());
  parse::PositionCursor cursor(state_->doc());
  for (const std::uint32_t i : order) {
    out[i] = cursor.at(offsets[i]);
  }
  return out;
}

std::uint32_t Document::sanitized_offset(Position at) const {
  return parse::sanitized_offset(state_->doc(), at);
}

// Gives the headings in the order find_structure() lists them, each label cut to its first 100
// characters.
std::vector<Heading> Document::headings() const {
  std::vector<Heading> out;
  for (const parse::HeadingRecord& h : parse::find_structure(state_->doc()).headings) {
    // Headings inside a line and headings without a label are left out, so the result can be
    // shorter than the structure's list and its indices do not match that list.
    if (h.within_line || h.label.empty()) continue;
    out.push_back(Heading{h.level, parse::first_characters(h.label, 100), h.span,
                          parse::classify::heading_words(static_cast<std::uint8_t>(h.level))});
  }
  return out;
}

std::vector<Block> Document::blocks() const { return parse::find_blocks(state_->doc()); }

std::optional<Construct> Document::construct_at(std::uint32_t sanitized_offset) const {
  return parse::construct_at(state_->doc(), sanitized_offset);
}

std::string_view Document::sanitized_text() const noexcept {
  // The normalized text replaces constructs by sentinels; spans point into
  // the sanitized text, which the parse keeps.
  return state_->doc().sanitized;
}

// Refers to the state itself, so a later parse by the same Parser changes what the reference
// shows.
const ParseOptions& Document::options() const noexcept { return state_->options; }

std::vector<AnnotationForm> annotation_forms() { return parse::classify::form_catalogue(); }

namespace {

// Keeps the order of `found`, and with it any ranking by the search, and adds the reference for
// each code point.
std::vector<GaijiEntry> gaiji_entries(const std::vector<parse::classify::CatalogueEntry>& found) {
  std::vector<GaijiEntry> out;
  out.reserve(found.size());
  for (const auto& e : found) out.push_back({e.description, e.code_point, parse::classify::reference_for(e.code_point)});
  return out;
}

}  // namespace

std::vector<GaijiEntry> find_gaiji(std::string_view typed, std::size_t limit) {
  return gaiji_entries(parse::classify::find_descriptions(typed, limit));
}

std::vector<GaijiEntry> nearest_gaiji(std::string_view description, std::size_t limit) {
  return gaiji_entries(parse::classify::nearest_descriptions(description, limit));
}

std::string gaiji_reference(char32_t code_point) { return parse::classify::reference_for(code_point); }

// Asks for copied residence because the document is returned by value and may outlive `utf8`. A
// refused text throws, so no half-made document is returned.
Document parse_text(std::string_view utf8, const ParseOptions& options) {
  Document doc;
  doc.state_->run(utf8, options, parse::Residence::copied);
  return doc;
}

// ---------------------------------------------------------------------------

Parser::Parser() = default;
Parser::Parser(Parser&&) noexcept = default;
Parser& Parser::operator=(Parser&&) noexcept = default;
Parser::~Parser() = default;

// Returns the parser's own document, which the next parse on this parser replaces. A caller who
// needs both results must use two parsers or parse_text().
const Document& Parser::parse(std::string_view utf8, const ParseOptions& options) {
  doc_.state_->run(utf8, options, parse::Residence::copied);
  return doc_;
}

// Differs from parse() only in the residence: keep `utf8` alive and unchanged for as long as the
// document is used.
const Document& Parser::parse_in_place(std::string_view utf8, const ParseOptions& options) {
  doc_.state_->run(utf8, options, parse::Residence::in_place);
  return doc_;
}

// The stream is made first because the run writes into it as the parse proceeds; it borrows the
// document's buffer, so no other render may use that buffer meanwhile. The residence passed has no
// effect here.
void Parser::html(std::string_view utf8, const ParseOptions& options, Sink& out) {
  render::HtmlStream stream(options.wider_vocabulary, doc_.state_->buffer, out, kSinkChunk);
  doc_.state_->run(utf8, options, parse::Residence::in_place, &stream);
}

void Parser::release_memory() noexcept {
  doc_.state_->driver.release_memory();
  // Swapping with an empty temporary gives the allocation back, where clear() would keep the
  // capacity.
  std::string().swap(doc_.state_->buffer);
}

}  // namespace kirune
