#pragma once
// kirune's value types: errors, options, the typed views of a parse, output
// sinks and the reading outputs' options. kirune.h includes this header and
// is the one callers include; the library's own layers use these types
// without the interface built on top of them.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kirune {

// The longest sanitized text a parse accepts, in bytes (4 GiB - 1): spans are
// 32-bit offsets.
inline constexpr std::uint64_t max_text_length = 0xFFFFFFFFull;

// ---------------------------------------------------------------------------
// Errors. Problems *in* a text are Diagnostic values on the document; a text
// that cannot be parsed at all makes `parse` throw a kirune::Error.

enum class ErrorCode : std::uint8_t {
  text_too_long,   // the sanitized text exceeds max_text_length
  invalid_utf8,    // the input is not valid UTF-8
};

class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, std::uint64_t offset, const std::string& what)
      : std::runtime_error(what), code_(code), offset_(offset) {}
  ErrorCode code() const noexcept { return code_; }
  // For invalid_utf8: the byte offset of the first bad byte in the input;
  // for text_too_long: the length the sanitized text would have had.
  std::uint64_t offset() const noexcept { return offset_; }

 private:
  ErrorCode code_;
  std::uint64_t offset_;
};

// ---------------------------------------------------------------------------
// Options.

// How the text is read. The default is strict: constructs are recognised
// exactly by the notation's grammar. Each lenient rule can be taken alone;
// `lenient()` takes them all.
struct ParseOptions {
  // Quotations 「…」 at the top level are ordinary text, so markup inside
  // dialogue is recognised; without it a quotation is copied literally.
  bool markup_in_quotations = false;
  // An opener that is never closed is ordinary text instead of turning the
  // rest of the document into literal text.
  bool unclosed_openers_as_text = false;
  // A reading 《…》 right after one or more gaiji takes them as its base.
  bool ruby_over_gaiji = false;
  // The annotation forms real texts use beyond the grammar's own (bold,
  // text sizes, run-in headings, illustrations with a size, …) are read as
  // what they stand for instead of being kept as unrecognised annotations.
  bool wider_vocabulary = false;
  // A reading 《…》 without ｜ takes as its base the run of characters of the
  // class of the one before it (kanji with 〇ヶヵ仝, katakana, full-width
  // Latin and digits, or other letters), or the accent span 〔…〕 it follows.
  bool wider_ruby_bases = false;
  // Brackets 〔…〕 are ordinary text, so rubies, annotations and gaiji inside
  // them are recognised (an accent span inside still gets its letters);
  // without it the bracketed text is copied literally.
  bool markup_in_brackets = false;
  // A gaiji description may hold quotations of its own
  // (※［＃「魚＋（「孚」の「子」に代えて「女」）」、…］): it runs from the
  // first 「 to its partner 」.
  bool nested_gaiji_quotations = false;
  // A gaiji reference's codes are read wherever they stand in it: a U+XXXX
  // before a page reference (、U+4F31、32-11) wins over the description, a
  // plane-row-cell code without 第N水準 (、1-7-82) resolves through the JIS X
  // 0213 table, and an annotation ［＃description、code…］ without ※ whose
  // code resolves is that gaiji.
  bool gaiji_codes = false;
  // An annotation between a ruby base and its reading (斯様［＃…］《こん》)
  // leaves the base to the reading; the annotation follows the ruby.
  bool ruby_across_notes = false;
  // A block opener of the indent family (ここからN字下げ, its hanging and
  // line-length forms) met while the innermost open block is of that family
  // closes that block first instead of nesting in it: texts often open the
  // next indent without closing the last. The same for the end-aligned
  // blocks (ここから地付き, ここから地からN字上げ). ここで字下げ終わり then
  // closes the one block open.
  bool replacing_blocks = false;
  // The symbol-explanation block near the top is found between ruler lines
  // of five or more hyphens (-----), besides the ruler lines of ten or more
  // of one of - = _ that strict reading takes.
  bool short_rulers = false;

  static constexpr ParseOptions strict() noexcept { return {}; }
  static constexpr ParseOptions lenient() noexcept {
    return {true, true, true, true, true, true, true, true, true, true, true};
  }
  constexpr bool is_strict() const noexcept {
    return !markup_in_quotations && !unclosed_openers_as_text && !ruby_over_gaiji && !wider_vocabulary &&
           !wider_ruby_bases && !markup_in_brackets && !nested_gaiji_quotations && !gaiji_codes &&
           !ruby_across_notes && !replacing_blocks && !short_rulers;
  }
  friend constexpr bool operator==(const ParseOptions&, const ParseOptions&) = default;
};

// ---------------------------------------------------------------------------
// Typed views of a parse.

// A half-open byte range [start, end) into the sanitized text.
struct Span {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  constexpr Span() noexcept = default;
  constexpr Span(std::uint32_t s, std::uint32_t e) noexcept : start(s), end(e) {}
  constexpr std::uint32_t len() const noexcept { return end - start; }
  constexpr bool is_empty() const noexcept { return start == end; }
  friend constexpr bool operator==(const Span&, const Span&) = default;
};

enum class Severity : std::uint8_t { warning, error };

// "warning" or "error", as in the JSON view.
constexpr std::string_view severity_name(Severity severity) noexcept {
  return severity == Severity::error ? "error" : "warning";
}

// The values index the library's tables of codes: they are fixed.
enum class DiagnosticKind : std::uint8_t {
  source_contains_pua = 0,  // a private-use character in the source
  unclosed_bracket = 1,     // an opener without its closer
  unmatched_close = 2,      // a closer without its opener
  internal = 3,             // a broken consistency check (never expected)
};

// The bracket pairs of the notation. The values index the wire names.
enum class PairKind : std::uint8_t { bracket = 0, ruby = 1, double_ruby = 2, tortoise = 3, quote = 4 };

struct Diagnostic {
  DiagnosticKind kind = DiagnosticKind::source_contains_pua;
  Severity severity = Severity::warning;
  Span span;
  // source_contains_pua: the offending code point; otherwise 0.
  std::uint32_t codepoint = 0;
  // unclosed_bracket / unmatched_close: the bracket pair concerned.
  PairKind pair = PairKind::bracket;
  // The code as in the JSON view, e.g. "kirune::lex::unclosed_bracket"
  // (static storage).
  std::string_view code;
};

// The values index the wire names, in this order: they are fixed.
enum class NodeKind : std::uint8_t {
  ruby, bouten, tate_chu_yoko, gaiji, indent, align_end, warichu, keigakomi,
  page_break, section_break, heading, heading_hint, sashie, kaeriten,
  annotation, double_ruby, container,
  // Only in the node list: a container's two marks.
  container_open, container_close,
};

// One construct of the source, in the order the constructs end in it.
struct Node {
  NodeKind kind = NodeKind::ruby;
  Span span;
  // The JSON wire name of the kind, e.g. "tateChuYoko", or of the family of
  // an annotation that lenient reading's wider vocabulary read, e.g. "bold".
  std::string_view kind_name() const noexcept;
  // The family's wire name (static storage) for such an annotation (and
  // "figure" for an illustration it read); empty otherwise.
  std::string_view family;
};

// A matched bracket pair.
struct Pair {
  PairKind kind = PairKind::bracket;
  Span open;
  Span close;
};

// ---- Findings: what a proofreader should look at, at the line and column of
// their own file.

// A place in the caller's source as an editor counts it: lines and columns
// from 1, columns in code points, CRLF (or a lone CR) one line end, a leading
// byte-order mark not counted.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  friend constexpr bool operator==(const Position&, const Position&) = default;
};

// In rising order, so that `severity >= FindingSeverity::warning` filters.
enum class FindingSeverity : std::uint8_t { note, warning, error };

// What a finding is about. A lenient_only note marks a construct that only a
// lenient rule recognised (markup inside a quotation, a construct after an
// unclosed opener, a ruby over gaiji): strict reading leaves its text as it
// stands. Only a document parsed with those rules has such notes.
enum class FindingKind : std::uint8_t {
  unclosed_bracket, unmatched_close, source_contains_pua, unrecognised_annotation,
  target_not_found, unresolved_gaiji, unclosed_block, unopened_block_close, lenient_only,
  replaced_blocks,   // one note per family: the blocks that replaced an open block (ParseOptions::replacing_blocks)
  distant_close,     // lenient reading: a quotation closed only lines after its opener's line
  invalid_encoding,  // never from a document: the command's, for bytes it cannot decode
};

// The stable identifier of a kind, its enumerator's name: "unclosed_bracket",
// "lenient_only", … (static storage).
std::string_view kind_name(FindingKind kind) noexcept;

// One finding: `span` is in the sanitized text, `start` and `end` in the
// source.
struct Finding {
  FindingSeverity severity = FindingSeverity::warning;
  FindingKind kind = FindingKind::unclosed_bracket;
  std::string_view kind_name() const noexcept { return kirune::kind_name(kind); }
  std::string message;
  Span span;
  Position start;
  Position end;
  // The annotation a quick fix writes in place of `span`: for an
  // unrecognised annotation near a known form, that form (［＃改ページ］);
  // empty otherwise.
  std::string replacement;
};

std::string_view severity_name(FindingSeverity severity) noexcept;

// What Document::findings checks besides the default.
struct FindingsOptions {
  // Also the annotations of the symbol-explanation block (between the first
  // two ruler lines), which a document read with the wider vocabulary
  // otherwise passes over, as the reading outputs leave it out.
  bool keep_notes = false;
};

// ---- What tools that show a text (an editor's outline, folds and tooltips)
// read of its parse. Spans are in the sanitized text.

// A heading: ［＃「…」は大見出し］ after its words, ［＃中見出し］…［＃中見出し終わり］,
// ［＃ここから小見出し］…［＃ここで小見出し終わり］, and lenient reading's
// styled forms.
struct Heading {
  unsigned level = 1;  // 1 大見出し, 2 中見出し, 3 小見出し
  // Its words as plain text (rubies by their base, gaiji as their
  // characters), at most 100 characters: the page's contents label.
  std::string label;
  // From the start of its line (a heading after its words) or its first
  // mark, to the end of its last mark.
  Span span;
  std::string level_word;  // 大見出し, 中見出し or 小見出し
};

// A block of lines, ［＃ここから…］ to ［＃ここで…終わり］ (or another
// container), whose two marks pair up.
struct Block {
  Span open;
  Span close;
};

// What a construct is: one of the node kinds (with NodeKind's values), or
// the family of an annotation or illustration that lenient reading's wider
// vocabulary read.
enum class ConstructKind : std::uint8_t {
  ruby, bouten, tate_chu_yoko, gaiji, indent, align_end, warichu, keigakomi,
  page_break, section_break, heading, heading_hint, sashie, kaeriten,
  annotation, double_ruby, container, container_open, container_close,
  bold, italic, gothic, larger_text, smaller_text, superscript, subscript,
  small_right, small_left, small_text, horizontal, tate_chu_yoko_span,
  bouten_span, box, warichu_block, heading_mark, hanging_indent, line_length,
  side_note, figure, caption, page_centre, editor_note,
};

// The wire name of a kind, as Node::kind_name() gives it: "ruby", "gaiji",
// "containerOpen", "bold", "headingMark", … (static storage).
std::string_view kind_name(ConstructKind kind) noexcept;

// What one construct holds, written out. Fields that do not apply to the
// kind stay empty.
struct Construct {
  ConstructKind kind = ConstructKind::ruby;
  std::string_view kind_name() const noexcept { return kirune::kind_name(kind); }
  Span span;
  // A ruby's base; the target of an emphasis, a tate-chu-yoko or a heading
  // after its words; a form's quoted target; a double ruby's words; an
  // illustration's caption.
  std::string text;
  // A ruby's reading; a form's second quotation.
  std::string reading;
  // The emphasis style (傍点, 左に傍点, …), the heading level (大見出し, …),
  // the break (改ページ, 改丁, …), the kanbun mark, the container (indent,
  // alignEnd, keigakomi, warichu), the illustration's file.
  std::string detail;
  // Indent and align-end amounts, a form's amounts (steps, characters).
  std::optional<unsigned> amount;
  std::optional<unsigned> amount2;
  // A gaiji: the characters it resolved to (empty when unresolved), its
  // description and its reference as written (empty when none).
  std::u32string characters;
  std::string description;
  std::string reference;
  // A resolved gaiji: the code in its reference that resolved it (all of
  // the reference, or one part of it such as U+201E or 1-7-82); empty when
  // the description resolved it.
  std::string resolved_by;
  // An annotation as written.
  std::string annotation;
};

// One annotation form the reader knows, as a body between ［＃ and ］ with
// slots in ASCII: X a quoted target (「X」), Y a second quotation, N and M
// amounts, * any text. Every other character is written as it stands.
struct AnnotationForm {
  std::string body;
  std::string_view family;  // what it makes, in the node list's words: "bouten", "indent", "bold", …
  bool lenient = false;     // read only by lenient reading's wider vocabulary
};

// A gaiji description of the description table and what a text writes for it.
struct GaijiEntry {
  std::string_view description;  // 木＋怱
  char32_t code_point = 0;
  std::string reference;  // 第3水準1-85-87, 第4水準2-15-35 or U+XXXX (see gaiji_reference)
};

// The outputs of a parse that take no options: the HTML fragment, the
// re-emitted notation, and the three JSON views, each an envelope
// {"schema_version":1,"data":[…]}. The page, the book and plain text are
// asked for by their options (PageOptions, EpubOptions, TextOptions).
enum class Format : std::uint8_t { html, notation, diagnostics_json, nodes_json, pairs_json };

// ---------------------------------------------------------------------------
// Output.


// Receives rendered output in one or more chunks, in order.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view bytes) = 0;
};

// Appends to a caller's string.
class StringSink final : public Sink {
 public:
  explicit StringSink(std::string& out) noexcept : out_(&out) {}
  void write(std::string_view bytes) override { out_->append(bytes); }

 private:
  std::string* out_;
};

// Supplies the illustrations a text names (such as ［＃挿絵（fig1.png）入る］)
// to the outputs that embed them. The command gives one that reads the
// folder of the text file, or the other members of its zip archive.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // The bytes of `relative_name`, a path relative to the text's own folder
  // as the text writes it ("fig1.png", "img/fig1.png"); nullopt when there
  // is no such file or it may not be read (an absolute path, a path leaving
  // the folder, a file over the source's size limit).
  virtual std::optional<std::string> read(std::string_view relative_name) const = 0;
};

// Reading outputs: the standalone page, the EPUB book and plain text. They
// read a text as a book:
// - its first lines, before the first empty line, give the title (the
//   first) and the author (the second) when they are short and not indented;
// - a block between the first two ruler lines near the top (the explanation
//   of the notation's symbols) is left out;
// - a line starting 底本： begins the colophon, which goes to the end;
// - 大見出し, 中見出し and 小見出し headings become headings with ids and
//   make the contents;
// - ［＃挿絵（NAME）入る］ shows the image NAME from an ImageSource.
// Everything else is rendered as the HTML fragment renders it.

// Receives one line for each illustration that cannot be shown (not found,
// or not a PNG, JPEG or GIF image); the output shows a placeholder instead.
using WarningHandler = std::function<void(std::string_view)>;

// A complete HTML5 page for reading, with the stylesheets inline: a title
// page, the contents, the text and the colophon; images inline.
struct PageOptions {
  std::string title;     // replaces the title the text's first line gives
  bool vertical = false; // vertical Japanese layout (writing-mode: vertical-rl)
  std::string author;    // replaces the author the text's second line gives
  std::string fallback_title = "kirune";  // the <title> when the text gives none
  bool keep_notes = false;  // keep the symbol-explanation block
  const ImageSource* images = nullptr;  // none: every illustration is a placeholder
  WarningHandler warn;
};

// An EPUB 3 book: a title page, the contents (also the navigation
// document), the text in parts split at top-level headings, page breaks and
// about 200 KB, the colophon, the images. The same document and options give
// the same bytes.
struct EpubOptions {
  std::string title;    // replaces the title the text's first line gives
  std::string author;   // replaces the author the text's second line gives
  std::string fallback_title = "kirune";  // the title when the text gives none
  bool vertical = true; // vertical-rl, pages turned right to left
  bool keep_notes = false;
  const ImageSource* images = nullptr;
  // dcterms:modified in seconds since 1970-01-01 UTC; none: SOURCE_DATE_EPOCH
  // when it is set, else fallback_modified, else 0.
  std::optional<std::int64_t> modified;
  std::optional<std::int64_t> fallback_modified;  // the command: the text file's time
  WarningHandler warn;
};

// How plain text writes a ruby.
enum class RubyText : std::uint8_t {
  base,   // 漢字
  paren,  // 漢字（かんじ）
};

// Plain text: the words, one line per line of the source, LF endings. Rubies
// give their base; emphasis and vertical-in-horizontal marks their text once
// (nothing when their target was not right in front of them); gaiji their
// characters or 〓; warichu stays in （…）; a page or section break is an
// empty line; annotations, kanbun marks, indents, alignments, containers and
// illustrations give nothing; accent segments 〔…〕 give their letters. The
// symbol-explanation block is left out.
struct TextOptions {
  RubyText ruby = RubyText::base;
  bool body_only = false;  // also leave out the title and author lines and the colophon
};

}  // namespace kirune
