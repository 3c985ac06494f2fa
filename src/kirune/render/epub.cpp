// EPUB books. Parse in; archive bytes out, or an archive file.
#include "kirune/render/epub.h"


#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "kirune/io/zip_writer.h"
#include "kirune/render/book/parts.h"
#include "kirune/render/book/structure.h"
#include "kirune/render/node_html.h"
#include "kirune/render/stylesheets.h"
#include "kirune/support/mix64.h"

namespace kirune::render {
namespace {

using namespace book;

constexpr std::string_view kMimetype = "application/epub+zip";

// The full-path must stay the name under which write_book adds the package document.
constexpr std::string_view kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles>\n"
    "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "</rootfiles>\n"
    "</container>\n";

// The parts as XHTML: elements in XML syntax, images as package files, parts
// split at top-level headings, page breaks and about 200 KB, and containers
// nested no deeper than 32.
PartsOptions xhtml_parts(bool keep_notes) {
  PartsOptions parts;
  parts.keep_notes = keep_notes;
  parts.style.markup = Markup::xhtml;
  parts.style.images = ImageLinks::package_file;
  parts.style.part_size = 200 * 1024;
  parts.style.max_container_depth = 32;
  return parts;
}

// Writes up to </head> and leaves <html> open; the caller adds the body and both end tags.
void xhtml_head(std::string_view title, bool vertical, std::string& out) {
  out.append(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
      "xml:lang=\"ja\" lang=\"ja\" class=\"");
  out.append(vertical ? "kirune-book kirune-book-vertical" : "kirune-book kirune-book-horizontal");
  out.append("\">\n<head>\n<meta charset=\"UTF-8\" />\n<title>");
  escape_text(title, out, Markup::xhtml);
  out.append("</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\" />\n</head>\n");
}

// A content document around `body`, which is XHTML already.
void content_document(std::string_view title, std::string_view body_class, bool vertical, std::string_view body,
                      std::string& out) {
  // Whatever `out` held is dropped. The extra 512 bytes leave room for the head and the end tags,
  // to spare a reallocation.
  out.clear();
  out.reserve(body.size() + 512);
  xhtml_head(title, vertical, out);
  out.append("<body class=\"");
  escape_text(body_class, out, Markup::xhtml);
  out.append("\">\n");
  out.append(body);
  if (!body.empty() && body.back() != '\n') out.push_back('\n');
  out.append("</body>\n</html>\n");
}

constexpr std::string_view kBodyClass = "kirune-text";
constexpr std::string_view kColophonClass = "kirune-text kirune-colophon-page";
constexpr std::string_view kCentredClass = "kirune-text kirune-page-centre-page";

std::string_view part_class(bool colophon, bool centred) {
  // The colophon wins over centring when a part is both.
  return colophon ? kColophonClass : centred ? kCentredClass : kBodyClass;
}

// One part of the body as the layout pass saw it.
struct PartLayout {
  bool colophon = false;
  bool empty = false;
  std::string name;        // empty: left out of the book
  // Size before compression; write_book hands it to the archive along with the deflated bytes.
  std::uint64_t size = 0;  // its content document's bytes
};

// Everything the archive needs before the body's parts: what the package
// and navigation documents name.
struct Layout {
  std::string title;  // the text's or the fallback
  std::string author;
  bool vertical = true;
  std::string title_page;  // empty without a title
  // Parts left out stay in this list without a name, so that an index here, in BookHeading::part
  // and in the deflater's results means the same part.
  std::vector<PartLayout> parts;
  std::vector<BookHeading> headings;
  std::vector<ContentsEntry> nav;
};

// The layout pass's parts: each measured as its content document and handed
// on to be deflated.
class MeasuredParts final : public PartSink {
 public:
  MeasuredParts(const std::string& title, bool vertical, io::EntryDeflater& deflater)
      : title_(title), vertical_(vertical), deflater_(deflater) {}

  // Holds for the part being written; end_part reads it and resets it for the next.
  void centred() override { centred_ = true; }

  // Each call adds one PartLayout and one deflater entry, for an empty part as well. Skipping
  // either would shift the indexes by which write_book pairs them.
  void end_part(bool colophon, std::string& buffer) override {
    PartLayout& part = parts.emplace_back();
    part.colophon = colophon;
    part.empty = buffer.empty();
    std::string document;
    content_document(title_, part_class(colophon, centred_), vertical_, buffer, document);
    centred_ = false;
    // Measured before the document is moved into the deflater.
    part.size = document.size();
    buffer.clear();
    deflater_.add(std::move(document));
  }

  std::vector<PartLayout> parts;

 private:
  // A reference: the title has to be final before the first part ends and must outlive this
  // object.
  const std::string& title_;
  bool vertical_;
  io::EntryDeflater& deflater_;
  bool centred_ = false;
};

Layout lay_out(const parse::ParsedDocument& doc, const EpubOptions& options, const TextStructure& structure,
               Illustrations& illustrations, io::EntryDeflater& deflater) {
  Layout layout;
  const FrontMatter front = read_front_matter(doc, structure, Markup::xhtml, options.title, options.author);
  // The fallbacks serve the package, the <title> elements and the contents. The title page is
  // built from `front`, so a text with only a fallback title gets none.
  layout.title = front.title.empty() ? options.fallback_title : front.title;
  if (layout.title.empty()) layout.title = "kirune";
  layout.vertical = options.vertical;
  append_title_page(front, " epub:type=\"titlepage\"", layout.title_page);

  MeasuredParts measured(layout.title, layout.vertical, deflater);
  std::string buffer;
  PartWriter writer(doc, structure, xhtml_parts(options.keep_notes), illustrations, measured, buffer);
  // Running the writer fills `measured`, so its parts are taken only afterwards.
  writer.run();
  layout.parts = std::move(measured.parts);
  layout.headings = writer.headings();

  // Body parts keep their order; an empty one (a text that begins with its
  // colophon) is left out unless it is the only one.
  std::size_t body_count = 0;
  for (std::size_t i = 0; i < layout.parts.size(); ++i) {
    PartLayout& part = layout.parts[i];
    // True when no body part has a name yet and none can follow, this one being the last or
    // standing right before the colophon. With [empty, colophon] the empty part is kept as
    // text0001.xhtml; with [empty, text, colophon] it is dropped and the text becomes
    // text0001.xhtml.
    const bool last_chance = body_count == 0 && (i + 1 == layout.parts.size() || layout.parts[i + 1].colophon);
    if (part.colophon) {
      part.name = "colophon.xhtml";
      continue;
    }
    if (part.empty && !last_chance) continue;
    char name[32];
    // The count grows only for parts that are kept, so the names have no gaps. Even a 20-digit
    // number fits: 4 + 20 + 6 characters and the terminator make 31.
    std::snprintf(name, sizeof name, "text%04zu.xhtml", ++body_count);
    part.name = name;
  }

  // The contents: the title page, the headings (or the text's beginning when
  // it has none), the colophon.
  unsigned outer = 3;
  // The title page and the colophon take the level of the outermost heading, to stand beside it in
  // the list. If the headings are at 2 and 3, outer is 2; with a title entry at level 1 the
  // headings would be nested inside it.
  for (const BookHeading& h : layout.headings) outer = std::min(outer, h.level);
  if (layout.headings.empty()) outer = 1;
  if (!layout.title_page.empty()) layout.nav.push_back(ContentsEntry{outer, "title.xhtml", layout.title});
  // The prefix tells kept body parts from the colophon and from parts without a name.
  const auto first_body = std::find_if(layout.parts.begin(), layout.parts.end(),
                                       [](const PartLayout& p) { return p.name.starts_with("text"); });
  if (layout.headings.empty() && first_body != layout.parts.end()) {
    layout.nav.push_back(ContentsEntry{outer, first_body->name, "本文"});
  }
  for (std::size_t i = 0; i < layout.headings.size(); ++i) {
    const BookHeading& h = layout.headings[i];
    if (h.part >= layout.parts.size() || layout.parts[h.part].name.empty()) continue;
    // The id comes from the index in the full list of headings, so an entry skipped above does not
    // change the ids of those after it.
    layout.nav.push_back(ContentsEntry{h.level, layout.parts[h.part].name + "#" + heading_id(i), h.label});
  }
  if (!layout.parts.empty() && layout.parts.back().colophon) {
    layout.nav.push_back(ContentsEntry{outer, "colophon.xhtml", "底本"});
  }
  // Reached, for example, when there are headings but each was skipped. A navigation list needs at
  // least one entry.
  if (layout.nav.empty()) {
    // The first document: the title page, else the first part kept.
    std::string first = layout.title_page.empty() ? std::string() : "title.xhtml";
    for (const PartLayout& p : layout.parts) {
      if (first.empty() && !p.name.empty()) first = p.name;
    }
    layout.nav.push_back(ContentsEntry{1, first, layout.title});
  }
  layout.author = front.author;
  return layout;
}

std::string navigation_document(const Layout& layout) {
  std::string out;
  xhtml_head("目次", layout.vertical, out);
  out.append(
      "<body class=\"kirune-text kirune-contents-page\">\n<nav epub:type=\"toc\" id=\"toc\" "
      "class=\"kirune-contents\">\n<h1 class=\"kirune-contents-title\">目次</h1>\n");
  // The links are bare file names, which work because this document lies in the same OEBPS
  // directory as the others.
  append_contents_list(layout.nav, Markup::xhtml, out);
  out.append("</nav>\n</body>\n</html>\n");
  return out;
}

std::string package_document(const Layout& layout, std::string_view identifier, std::string_view modified,
                             const std::vector<BookImage>& images) {
  std::string out;
  out.append(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"book-id\" "
      "xml:lang=\"ja\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<dc:identifier id=\"book-id\">");
  escape_text(identifier, out, Markup::xhtml);
  out.append("</dc:identifier>\n<dc:title>");
  escape_text(layout.title, out, Markup::xhtml);
  out.append("</dc:title>\n");
  if (!layout.author.empty()) {
    out.append("<dc:creator>");
    escape_text(layout.author, out, Markup::xhtml);
    out.append("</dc:creator>\n");
  }
  out.append("<dc:language>ja</dc:language>\n<meta property=\"dcterms:modified\">");
  out.append(modified);
  out.append("</meta>\n</metadata>\n<manifest>\n");
  out.append("<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n");
  out.append("<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n");
  // One list gives both manifest ids and spine references, so doc1 means the same file in each.
  // The views point into `layout`, which must not change while they are in use.
  std::vector<std::string_view> documents;
  if (!layout.title_page.empty()) documents.emplace_back("title.xhtml");
  for (const PartLayout& p : layout.parts) {
    if (!p.name.empty()) documents.emplace_back(p.name);
  }
  for (std::size_t i = 0; i < documents.size(); ++i) {
    out.append("<item id=\"doc");
    out.append(std::to_string(i + 1));
    out.append("\" href=\"");
    escape_text(documents[i], out, Markup::xhtml);
    out.append("\" media-type=\"application/xhtml+xml\"/>\n");
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    out.append("<item id=\"img");
    out.append(std::to_string(i + 1));
    out.append("\" href=\"");
    escape_text(images[i].package_name, out, Markup::xhtml);
    out.append("\" media-type=\"");
    out.append(images[i].media_type);
    out.append("\"/>\n");
  }
  out.append("</manifest>\n<spine");
  // Vertical Japanese text is read from right to left, and so the pages turn that way.
  if (layout.vertical) out.append(" page-progression-direction=\"rtl\"");
  out.append(">\n");
  // The navigation document stands after the title page.
  const std::size_t nav_position = layout.title_page.empty() ? 0 : 1;
  // The loop runs one past the last document so that the navigation still goes out when its place
  // is at the end, as with a title page alone. With a title page and two texts the order is doc1,
  // nav, doc2, doc3.
  for (std::size_t i = 0; i <= documents.size(); ++i) {
    if (i == nav_position) out.append("<itemref idref=\"nav\"/>\n");
    if (i == documents.size()) break;
    out.append("<itemref idref=\"doc");
    out.append(std::to_string(i + 1));
    out.append("\"/>\n");
  }
  out.append("</spine>\n</package>\n");
  return out;
}

// The fragment stylesheet without its p:has(…) rules, which EPUB's CSS
// profile does not know (the parts' marked lines carry classes instead), and
// the reading outputs' stylesheet, and the wider vocabulary's with it.
std::string book_stylesheet(bool vocabulary) {
  std::string out;
  const std::string_view css = default_stylesheet();
  // Rules are dropped by the line, so a :has( rule must stand whole on one line of the stylesheet;
  // one spread over several would leave pieces behind. The last line may lack a newline: `end` is
  // then the size, and the loop stops.
  for (std::size_t pos = 0; pos < css.size();) {
    const std::size_t end = std::min(css.find('\n', pos), css.size());
    const std::string_view line = css.substr(pos, end - pos);
    if (line.find(":has(") == std::string_view::npos) {
      out.append(line);
      out.push_back('\n');
    }
    pos = end + 1;
  }
  out.append(reader_stylesheet());
  if (vocabulary) out.append(vocabulary_stylesheet());
  return out;
}

void write_book(const parse::ParsedDocument& doc, const EpubOptions& options, io::ZipWriter& zip) {
  const TextStructure& structure = find_structure(doc);
  Illustrations illustrations(options.images, options.warn ? &options.warn : nullptr);
  io::EntryDeflater deflater;
  // Has to come first: it settles the names and sizes, feeds the deflater, and lets the
  // illustrations be gathered that the manifest lists below.
  const Layout layout = lay_out(doc, options, structure, illustrations, deflater);
  // A reference to the deflater's own entries, so the deflater must live until the archive is
  // finished.
  const std::deque<io::DeflatedEntry>& deflated = deflater.finish();

  // Every text the archive holds lives here until it is closed.
  const std::string package =
      package_document(layout, content_identifier(doc.normalized), utc_timestamp(book_modified(options)),
                       illustrations.images());
  const std::string navigation = navigation_document(layout);
  const std::string stylesheet = book_stylesheet(doc.leniency.wider_vocabulary);
  std::string title_page;
  if (!layout.title_page.empty()) {
    content_document(layout.title, "kirune-text kirune-title-page-doc", layout.vertical, layout.title_page, title_page);
  }

  // EPUB wants this entry first and uncompressed, so that a reader can recognise the format from
  // the file's first bytes.
  zip.add("mimetype", kMimetype, false);
  zip.add("META-INF/container.xml", kContainer, true);
  zip.add("OEBPS/content.opf", package, true);
  zip.add("OEBPS/nav.xhtml", navigation, true);
  zip.add("OEBPS/style.css", stylesheet, true);
  if (!title_page.empty()) zip.add("OEBPS/title.xhtml", title_page, true);
  // Parts without a name are skipped but still counted, as deflated[i] belongs to parts[i].
  for (std::size_t i = 0; i < layout.parts.size(); ++i) {
    if (layout.parts[i].name.empty()) continue;
    zip.add("OEBPS/" + layout.parts[i].name, deflated[i], layout.parts[i].size);
  }
  // Compressed images do not shrink further.
  for (const BookImage& img : illustrations.images()) zip.add("OEBPS/" + img.package_name, img.bytes, false);
  zip.finish();
}

// The book through the archive `open` makes; the archive's reasons become
// the book's.
void write_book_into(const parse::ParsedDocument& doc, const EpubOptions& options,
                     const std::function<std::unique_ptr<io::ZipWriter>()>& open) {
  try {
    // Opened inside the try, so a ZipWriteError from making the writer becomes an EpubError too.
    // Other exceptions pass through unchanged.
    const std::unique_ptr<io::ZipWriter> zip = open();
    write_book(doc, options, *zip);
  } catch (const io::ZipWriteError& e) {
    throw EpubError(std::string("cannot build the EPUB archive: ") + e.what());
  }
}

}  // namespace

std::string epub_bytes(const parse::ParsedDocument& doc, const EpubOptions& options) {
  std::string bytes;
  // The writer is destroyed inside write_book_into, before `bytes` is returned.
  write_book_into(doc, options, [&] { return std::make_unique<io::ZipWriter>(&bytes); });
  return bytes;
}

void write_epub_file(const parse::ParsedDocument& doc, const EpubOptions& options, int fd) {
  write_book_into(doc, options, [&] { return std::make_unique<io::ZipWriter>(fd); });
}

std::int64_t book_modified(const EpubOptions& options) {
  // An explicit time wins, then the environment variable, then the fallback, then 0.
  if (options.modified) return *options.modified;
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr) return options.fallback_modified.value_or(0);
  const std::string_view s(value);
  std::int64_t seconds = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
  // The whole value must be a number that is not negative: "12x", "+5" and an empty string all
  // give 0. A variable that is set but unusable does not lead to the fallback time.
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty() || seconds < 0) return 0;
  // Four-digit years only.
  if (seconds > 253402300799) return 0;
  return seconds;
}

std::string content_identifier(std::string_view content) {
  // Two lanes over 8-byte words, each a rotate-xor-multiply step with its
  // own constant, then mixed: 128 bits for a name-based identifier.
  std::uint64_t a = 0x243F6A8885A308D3ull ^ content.size();
  std::uint64_t b = 0x13198A2E03707344ull;
  std::size_t i = 0;
  for (; i + 8 <= content.size(); i += 8) {
    std::uint64_t w;
    // Copied, since the text need not be aligned for a 64-bit read.
    std::memcpy(&w, content.data() + i, 8);
    a = (std::rotl(a, 5) ^ w) * 0x517CC1B727220A95ull;
    b = (std::rotl(b, 7) ^ w) * 0x9E3779B97F4A7C15ull;
  }
  std::uint64_t tail = 0;
  // The 0 to 7 bytes left over: for 20 bytes the loop stops at i = 16 and 4 remain.
  std::memcpy(&tail, content.data() + i, content.size() - i);
  a = support::mix64((std::rotl(a, 5) ^ tail) * 0x517CC1B727220A95ull);
  // Takes in the finished `a`, so the second half depends on the length too. This must precede the
  // version bits being set in `a`.
  b = support::mix64((std::rotl(b, 7) ^ tail) * 0x9E3779B97F4A7C15ull ^ a);
  // Version 8 (a custom, name-based layout) and the RFC 4122 variant.
  a = (a & ~0xF000ull) | 0x8000ull;
  // The version is bits 12 to 15 of `a`, which is hex digit 12 and so the first of the third
  // group. The variant is the top two bits of `b`, making digit 16 one of 8, 9, a or b.
  b = (b & ~(3ull << 62)) | (2ull << 62);
  char hex[33];
  constexpr char kDigits[] = "0123456789abcdef";
  for (int k = 0; k < 16; ++k) {
    // Highest four bits first: k = 0 shifts by 60, k = 15 by 0. There is no terminator, so the
    // view below is given its length.
    hex[k] = kDigits[(a >> (60 - 4 * k)) & 0xF];
    hex[16 + k] = kDigits[(b >> (60 - 4 * k)) & 0xF];
  }
  const std::string_view h(hex, 32);
  std::string out = "urn:uuid:";
  out.append(h.substr(0, 8)).append("-").append(h.substr(8, 4)).append("-").append(h.substr(12, 4));
  out.append("-").append(h.substr(16, 4)).append("-").append(h.substr(20, 12));
  return out;
}

std::string utc_timestamp(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::int64_t days = seconds / 86400;
  const std::int64_t rem = seconds % 86400;
  // Civil date from a day count (days since 1970-01-01), proleptic Gregorian.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // Year within the 400-year era, with the leap days taken out before dividing by 365. For
  // 2000-02-29, days is 11016, z 730484, era 4 and doe 146096, so yoe is 145999 / 365 = 399 and
  // doy is 365.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0. In the same example mp is 1827 / 153 = 11, d is 365 - 337 + 1 =
  // 29 and m is 2.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, hence the 1: 399 + 1600 + 1 =
  // 2000.
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(y),
                              static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rem / 3600),
                              static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60));
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace kirune::render
