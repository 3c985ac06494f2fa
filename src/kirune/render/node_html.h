#pragma once
// The HTML element of one node. Every class carries the "kirune-" prefix.
#include <cstdint>
#include <string>
#include <string_view>

#include "kirune/scan/search.h"
#include "kirune/syntax/nodes.h"

namespace kirune::render {

// How elements are written: HTML as the fragment has it, or XHTML, which
// differs in the hidden annotation's attribute (hidden="hidden") and in its
// text: the characters XML does not allow become U+FFFD (escape_text).
enum class Markup : std::uint8_t { html, xhtml };

// Appends the element for `node`. A Container node (built by the driver from
// a container-open entry) writes the opening <div> only. A warichu opener
// left open by the node is closed right after it.
void render_node(const syntax::NodeRef& node, std::string& out, Markup markup);

// The same inside a paragraph: warichu spans opened by inline annotations are
// counted in `warichu_open`, for the caller to close with the paragraph.
void render_node(const syntax::NodeRef& node, std::string& out, unsigned& warichu_open,
                 Markup markup = Markup::html);

// The wider vocabulary's elements (lenient documents). The start tag of an
// Open or BlockOpen mark: an inline element for Open, a <div> for
// BlockOpen. A non-empty `id` goes on the element (a heading's anchor).
void vocabulary_open(const syntax::VocabularyMark& mark, std::string& out, Markup markup, std::string_view id = {});

// The end tag of what `open` started, closed by `close` (which may give the
// reading of a note beside the text), or by the end of its paragraph
// (nullptr).
void vocabulary_close(const syntax::VocabularyMark& open, const syntax::VocabularyMark* close, std::string& out,
                      Markup markup);

// A mark that stands alone and writes no element of its own: the form kept
// hidden as its annotation text. (A centred page is the body writer's block.)
void vocabulary_mark(const syntax::AnnotationNode& a, std::string& out, Markup markup = Markup::html);

// Whether a mark standing alone is a block element (a centred page).
bool is_block_mark(const syntax::VocabularyMark& mark);

// An illustration the wider vocabulary read: <figure class="kirune-figure">
// with its image, and its caption when the description is one.
void figure_element(const syntax::SashieNode& s, std::string& out, Markup markup);
// The rest of its <img> after the source: the description as the alt text,
// the size when given.
void figure_image_end(const syntax::SashieNode& s, std::string& out, Markup markup);

// Writes "</span>" for each open warichu span and resets the count.
void close_warichu(unsigned& open, std::string& out);

// The entity of one of the five bytes HTML escapes, or empty for any other.
constexpr std::string_view escape_of(char c) {
  switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    case '\'': return "&#x27;";
    default: return {};
  }
}

// Text with the five HTML escapes, byte by byte. XHTML text also has each
// character XML does not allow (C0 controls other than tab and line feed,
// U+FFFE, U+FFFF) replaced by U+FFFD.
void escape_text_simple(std::string_view text, std::string& out, Markup markup = Markup::html);

// The same output; long texts are searched with a vectorised search.
void escape_text(std::string_view text, std::string& out, Markup markup = Markup::html);

// Splits `text` at the repetition marks ／＼ and ／″＼: calls `plain(piece)`
// for the text between them (possibly empty) and `mark(characters)` with
// 〳〵 or 〴〵 for each mark, in order.
template <class Plain, class Mark>
void split_repetition_marks(std::string_view text, Plain&& plain, Mark&& mark) {
  constexpr std::string_view kSlash = "／", kBackslash = "＼", kDakuten = "″";
  std::size_t from = 0;
  for (std::size_t at = scan::find_substring(text, 0, kSlash); at != scan::npos;
       at = scan::find_substring(text, at, kSlash)) {
    const std::string_view rest = text.substr(at + kSlash.size());
    std::string_view characters;
    std::size_t length = 0;
    if (rest.starts_with(kBackslash)) {
      characters = "〳〵";
      length = kSlash.size() + kBackslash.size();
    } else if (rest.starts_with(kDakuten) && rest.substr(kDakuten.size()).starts_with(kBackslash)) {
      characters = "〴〵";
      length = kSlash.size() + kDakuten.size() + kBackslash.size();
    } else {
      at += kSlash.size();
      continue;
    }
    plain(text.substr(from, at - from));
    mark(characters);
    at += length;
    from = at;
  }
  plain(text.substr(from));
}

// escape_text, with the repetition marks ／＼ and ／″＼ written as the
// characters 〳〵 and 〴〵.
void escape_text_repetition_marks(std::string_view text, std::string& out, Markup markup);

// Whether the reading of `text` writes repetition marks as characters: a
// text the wider vocabulary reads that holds ＼.
bool writes_repetition_marks(std::string_view text, bool wider_vocabulary);

}  // namespace kirune::render
