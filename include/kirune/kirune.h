#pragma once
// kirune: parse Japanese e-texts written in Kirune notation and render them.
//
// This header is the whole public interface. A minimal program:
//
//   #include <kirune/kirune.h>
//   #include <iostream>
//
//   int main() {
//     kirune::Document doc = kirune::parse_text("｜吾輩《わがはい》は猫である。");
//     std::cout << doc.html();             // <p><ruby>吾輩<rp>(</rp>…</p>
//     for (const kirune::Diagnostic& d : doc.diagnostics())
//       std::cout << d.code << ' ' << d.span.start << '\n';
//   }
//
// Offsets and spans count bytes of the *sanitized* text (see
// Document::sanitized_text): the source with leading byte-order marks
// removed, CR and CRLF turned into LF, an empty line before ruler lines,
// accent keys inside 〔…〕 turned into letters and U+E001–U+E004 replaced by
// U+FFFD.
//
// Thread safety: a Parser, and the Document it returns, belong to one thread
// at a time. Distinct Parser objects may be used concurrently.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/types.h"

namespace kirune {

// The library version, as "MAJOR.MINOR.PATCH".
std::string_view version() noexcept;

// The length of the longest valid UTF-8 prefix of `bytes`: bytes.size() when
// all of it is valid, else the offset of the first bad byte.
std::size_t valid_utf8_length(std::string_view bytes) noexcept;

// ---------------------------------------------------------------------------
// Output.

// The default stylesheet (also installed as share/kirune/kirune.css).
std::string_view stylesheet() noexcept;

// ---------------------------------------------------------------------------
// A parsed text.

class Parser;

class Document {
 public:
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // Any output, written to `out` in one or more chunks: the formats without
  // options (the HTML fragment, the canonical notation, the JSON views) by
  // their Format; the standalone page, the EPUB 3 book and plain text by
  // their options. The fragment, the page and plain text are written as they
  // are made; the others whole. The book throws std::runtime_error when its
  // archive cannot be built (out of memory).
  void render(Format format, Sink& out) const;
  void render(const PageOptions& options, Sink& out) const;
  void render(const EpubOptions& options, Sink& out) const;
  void render(const TextOptions& options, Sink& out) const;

  // The same, as a string.
  std::string render(Format format) const;
  // Into `out`, replacing its contents and keeping its capacity, for a
  // caller that renders repeatedly into one buffer (the Python module).
  void render(Format format, std::string& out) const;
  std::string render(const PageOptions& options) const;
  std::string render(const EpubOptions& options) const;
  std::string render(const TextOptions& options) const;

  // The HTML fragment: render(Format::html).
  std::string html() const { return render(Format::html); }

  // The book written in place into the seekable file open for writing as
  // `fd`, from its start (it is truncated first; the descriptor stays open),
  // never held whole in memory. Throws std::runtime_error when the book
  // cannot be built or written.
  void write_epub(const EpubOptions& options, int fd) const;

  std::vector<Diagnostic> diagnostics() const;
  std::vector<Node> nodes() const;
  std::vector<Pair> pairs() const;

  // The findings in text order (see Finding).
  std::vector<Finding> findings() const;
  // The same, each handed to `each` as it is made, so that a text with
  // millions of findings is never held as findings at once.
  void findings(const std::function<void(const Finding&)>& each, const FindingsOptions& options = {}) const;
  // The source position of a sanitized offset. Each call reads the text up
  // to the offset; findings() maps all its spans in one pass.
  Position position(std::uint32_t sanitized_offset) const;

  // The positions of many sanitized offsets in one pass over the text:
  // out[i] is position(offsets[i]), in any order of offsets.
  std::vector<Position> positions(std::span<const std::uint32_t> offsets) const;
  // The inverse of position(): the first sanitized offset whose position is
  // at or after `at`. A column past its line's end gives the line's end, a
  // line past the last the text's end.
  std::uint32_t sanitized_offset(Position at) const;

  // The headings in text order.
  std::vector<Heading> headings() const;
  // The blocks of lines whose marks pair up, by their openers' order.
  std::vector<Block> blocks() const;
  // The innermost construct whose span holds `sanitized_offset`, written
  // out; nothing when the offset is in plain text.
  std::optional<Construct> construct_at(std::uint32_t sanitized_offset) const;

  // The sanitized text every span points into.
  std::string_view sanitized_text() const noexcept;
  const ParseOptions& options() const noexcept;

 private:
  friend class Parser;
  friend Document parse_text(std::string_view, const ParseOptions&);
  Document();
  // The parse and the buffers it is rendered through, defined in the
  // library's source only.
  struct State;
  std::unique_ptr<State> state_;
};

// Parses a UTF-8 text into a document that owns its memory. Throws
// kirune::Error for invalid UTF-8 or a text over max_text_length.
Document parse_text(std::string_view utf8, const ParseOptions& options = {});

// ---------------------------------------------------------------------------
// The notation's vocabulary, for editors' completion lists.

// Every annotation form: the grammar's own, then lenient reading's wider
// vocabulary, each emphasis style, heading level and heading style spelt
// out as a form of its own. Forms no text needs typed out (kanbun marks,
// okurigana) are not listed.
std::vector<AnnotationForm> annotation_forms();

// Gaiji descriptions for what has been typed after ※［＃「: first those that
// start with `typed`, then those holding it as a component (after ＋, ／, ＜
// or （), each group in the order of its bytes; at most `limit` in all.
// Built without the composed descriptions (KIRUNE_GAIJI_DESCRIPTIONS=OFF),
// only the few built-in descriptions are known.
std::vector<GaijiEntry> find_gaiji(std::string_view typed, std::size_t limit);
// Descriptions near `description` (one not in the table): those sharing the
// largest part of both descriptions' components (repeats counted), then the
// nearest in length; at most `limit`.
std::vector<GaijiEntry> nearest_gaiji(std::string_view description, std::size_t limit);
// The reference a text writes for `code_point`: its JIS X 0213 cell as
// 第3水準1-R-C (plane 1) or 第4水準2-R-C (plane 2) when it has one, else
// U+ and at least four upper-case hexadecimal digits.
std::string gaiji_reference(char32_t code_point);

// A reusable parser: it keeps its memory (arena and arrays) warm across
// parses, so parsing many texts in turn touches no fresh pages.
class Parser {
 public:
  Parser();
  Parser(Parser&&) noexcept;
  Parser& operator=(Parser&&) noexcept;
  ~Parser();

  // Parses `utf8`. The returned document lives in the parser and stays valid
  // until the next call of parse(), parse_in_place() or release_memory(), or
  // the parser's destruction. Throws kirune::Error as the free function does;
  // the parser stays usable.
  const Document& parse(std::string_view utf8, const ParseOptions& options = {});

  // As parse(), but a text that needs no rewriting (no byte-order mark, CR,
  // ruler line, accent or private-use sentinel) is read where it is instead
  // of copied: `utf8` must stay alive and unchanged for as long as the
  // document is used.
  const Document& parse_in_place(std::string_view utf8, const ParseOptions& options = {});

  // Parses `utf8` and writes its HTML fragment to `out` while it parses: the
  // same bytes as parse() and then render(Format::html, out), in less memory,
  // as the parse's intermediate text is never held whole. Ends the current
  // document. Throws kirune::Error as parse() does, before anything is
  // written.
  void html(std::string_view utf8, const ParseOptions& options, Sink& out);

  // Ends the current document and hands the memory of its parse back to the
  // system, for a caller that keeps a parser between rare parses. The next
  // parse touches fresh pages again.
  void release_memory() noexcept;

 private:
  Document doc_;
};

}  // namespace kirune
