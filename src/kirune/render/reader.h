#pragma once
// The reader renderer: a parse read as a book, for the standalone page and
// the EPUB. Headings become h2–h4 with ids and contents entries, the first
// lines become the title page, the symbol-explanation block is left out, the
// colophon becomes a part of its own, and illustrations become images.
// Everything else is written as the HTML fragment writes it.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/types.h"
#include "kirune/parse/document.h"

namespace kirune::render {

enum class ReaderTarget : std::uint8_t {
  page,  // one HTML5 body; images inline as data: URLs
  epub,  // XHTML parts split for e-readers; images as package files
};

struct ReaderOptions {
  ReaderTarget target = ReaderTarget::page;
  std::string title;   // replaces the title line when not empty
  std::string author;  // replaces the author line when not empty
  bool keep_notes = false;
  const ImageSource* images = nullptr;
  const std::function<void(std::string_view)>* warn = nullptr;
  // EPUB parts end at the first place they may after this many bytes.
  std::size_t part_size = 200 * 1024;
  // EPUB: deeper containers are not written as elements of their own, so a
  // part that reopens the containers around it stays small.
  std::size_t max_container_depth = 32;
};

struct BookHeading {
  unsigned level = 1;  // 1 大見出し, 2 中見出し, 3 小見出し
  std::string id;
  std::string label;   // plain text
  std::size_t part = 0;
};

struct BookImage {
  std::string name;          // as written in the text
  std::string package_name;  // EPUB: "images/image001.png"
  std::string media_type;
  std::string bytes;
};

struct BookPart {
  bool colophon = false;
  std::string html;
};

struct Book {
  std::string title;   // plain text: the option, else the first line; empty when neither
  std::string author;  // plain text: the option, else the second line
  std::string title_page;  // a <section> with the title, author and further first lines; empty without a title
  std::vector<BookPart> parts;  // at least one; the colophon, when there is one, is last
  std::vector<BookHeading> headings;
  std::vector<BookImage> images;  // EPUB only: every image the parts refer to
};

Book read_book(const parse::ParsedDocument& doc, const ReaderOptions& options);

struct ContentsEntry {
  unsigned level = 1;  // 1 is the outermost list
  std::string href;
  std::string label;   // plain text
};

// <ol> lists nested by level: a deeper entry opens a list inside the entry
// before it. Each <li> holds <a href="…">label</a>.
void append_contents_list(std::span<const ContentsEntry> entries, std::string& out);

// Replaces the characters XML does not allow (C0 controls other than tab
// and line feed, U+FFFE, U+FFFF) by U+FFFD.
void make_xml_safe(std::string& text);

// The media type of an image from its first bytes: image/png, image/jpeg or
// image/gif; empty for anything else.
std::string_view image_media_type(std::string_view bytes);

}  // namespace kirune::render
