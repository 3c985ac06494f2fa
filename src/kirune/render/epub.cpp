// EPUB packaging. Book model in; archive bytes out. The layout:
//
//   mimetype                 first, stored, no extra field
//   META-INF/container.xml
//   OEBPS/content.opf        package document
//   OEBPS/nav.xhtml          navigation document, also the visible contents
//   OEBPS/style.css
//   OEBPS/<documents>        XHTML content documents in reading order
//   OEBPS/images/…
//
// Every entry gets the same DOS timestamp (1980-01-01 00:00) and the same
// attributes, so the bytes depend on the model alone.
#include "kirune/render/epub.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kirune/render/node_html.h"
#include "kirune/render/standalone.h"
#include "kirune/support/mix64.h"

namespace kirune::render {
namespace {

constexpr std::string_view kMimetype = "application/epub+zip";

constexpr std::string_view kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles>\n"
    "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "</rootfiles>\n"
    "</container>\n";

// Text for XML content and attribute values: the five escapes.
void xml_text(std::string_view text, std::string& out) { escape_text(text, out); }

void xhtml_head(std::string_view title, bool vertical, std::string& out) {
  out.append(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
      "xml:lang=\"ja\" lang=\"ja\" class=\"");
  out.append(vertical ? "kirune-book kirune-book-vertical" : "kirune-book kirune-book-horizontal");
  out.append("\">\n<head>\n<meta charset=\"UTF-8\" />\n<title>");
  xml_text(title, out);
  out.append("</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\" />\n</head>\n");
}

std::string content_document(const EpubDocument& d, bool vertical) {
  std::string out;
  out.reserve(d.body.size() + 512);
  xhtml_head(d.title, vertical, out);
  out.append("<body class=\"");
  xml_text(d.body_class, out);
  out.append("\">\n");
  out.append(d.body);
  if (!d.body.empty() && d.body.back() != '\n') out.push_back('\n');
  out.append("</body>\n</html>\n");
  return out;
}

std::string navigation_document(const EpubBook& book) {
  std::string out;
  xhtml_head(book.nav_title, book.vertical, out);
  out.append("<body class=\"kirune-text kirune-contents-page\">\n<nav epub:type=\"toc\" id=\"toc\" class=\"kirune-contents\">\n<h1 class=\"kirune-contents-title\">");
  xml_text(book.nav_title, out);
  out.append("</h1>\n");
  append_contents_list(book.nav, out);
  out.append("</nav>\n</body>\n</html>\n");
  return out;
}

std::string package_document(const EpubBook& book) {
  std::string out;
  out.append(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"book-id\" "
      "xml:lang=\"ja\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<dc:identifier id=\"book-id\">");
  xml_text(book.identifier, out);
  out.append("</dc:identifier>\n<dc:title>");
  xml_text(book.title, out);
  out.append("</dc:title>\n");
  if (!book.author.empty()) {
    out.append("<dc:creator>");
    xml_text(book.author, out);
    out.append("</dc:creator>\n");
  }
  out.append("<dc:language>ja</dc:language>\n<meta property=\"dcterms:modified\">");
  out.append(book.modified);
  out.append("</meta>\n</metadata>\n<manifest>\n");
  out.append("<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n");
  out.append("<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n");
  for (std::size_t i = 0; i < book.documents.size(); ++i) {
    out.append("<item id=\"doc");
    out.append(std::to_string(i + 1));
    out.append("\" href=\"");
    xml_text(book.documents[i].name, out);
    out.append("\" media-type=\"application/xhtml+xml\"/>\n");
  }
  for (std::size_t i = 0; i < book.images.size(); ++i) {
    out.append("<item id=\"img");
    out.append(std::to_string(i + 1));
    out.append("\" href=\"");
    xml_text(book.images[i].name, out);
    out.append("\" media-type=\"");
    out.append(book.images[i].media_type);
    out.append("\"/>\n");
  }
  out.append("</manifest>\n<spine");
  if (book.vertical) out.append(" page-progression-direction=\"rtl\"");
  out.append(">\n");
  for (std::size_t i = 0; i <= book.documents.size(); ++i) {
    if (i == book.nav_position) out.append("<itemref idref=\"nav\"/>\n");
    if (i == book.documents.size()) break;
    out.append("<itemref idref=\"doc");
    out.append(std::to_string(i + 1));
    out.append("\"/>\n");
  }
  out.append("</spine>\n</package>\n");
  return out;
}

// ---------------------------------------------------------------------------
// The archive, through libzip, in memory.

struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

class Archive {
 public:
  Archive() {
    zip_error_init(&error_);
    out_.reset(zip_source_buffer_create(nullptr, 0, 0, &error_));
    if (!out_) fail();
    zip_source_keep(out_.get());  // it outlives the archive, which frees it on close
    zip_ = zip_open_from_source(out_.get(), ZIP_TRUNCATE, &error_);
    if (zip_ == nullptr) {
      zip_source_free(out_.get());  // drops the reference kept above
      fail();
    }
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive() {
    if (zip_ != nullptr) zip_discard(zip_);
    zip_error_fini(&error_);
  }

  // `bytes` must stay alive until finish().
  void add(const std::string& name, std::string_view bytes, bool compress) {
    zip_source_t* src = zip_source_buffer(zip_, bytes.data(), bytes.size(), 0);
    if (src == nullptr) fail_archive();
    const zip_int64_t index = zip_file_add(zip_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      fail_archive();
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // Level 1: the text compresses to about a third already, several times
    // faster than the default level.
    if (zip_set_file_compression(zip_, i, compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, compress ? 1 : 0) < 0 ||
        zip_file_set_dostime(zip_, i, 0, kDosDate, 0) < 0 ||
        zip_file_set_external_attributes(zip_, i, 0, ZIP_OPSYS_UNIX, kRegularFile) < 0) {
      fail_archive();
    }
  }

  std::string finish() {
    zip_t* z = zip_;
    zip_ = nullptr;
    if (zip_close(z) < 0) {
      zip_error_set(&error_, zip_error_code_zip(zip_get_error(z)), zip_error_code_system(zip_get_error(z)));
      zip_discard(z);
      fail();
    }
    zip_source_t* src = out_.get();
    zip_stat_t st;
    if (zip_source_stat(src, &st) < 0 || zip_source_open(src) < 0) fail_source();
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t got = zip_source_read(src, bytes.data(), st.size);
    zip_source_close(src);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) fail_source();
    return bytes;
  }

 private:
  static constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
  static constexpr zip_uint32_t kRegularFile = 0100644u << 16;

  [[noreturn]] void fail() { throw EpubError(std::string("cannot build the EPUB archive: ") + zip_error_strerror(&error_)); }
  [[noreturn]] void fail_archive() {
    throw EpubError(std::string("cannot build the EPUB archive: ") + zip_strerror(zip_));
  }
  [[noreturn]] void fail_source() {
    throw EpubError(std::string("cannot build the EPUB archive: ") +
                    zip_error_strerror(zip_source_error(out_.get())));
  }

  zip_error_t error_;
  std::unique_ptr<zip_source_t, SourceFree> out_;
  zip_t* zip_ = nullptr;
};

}  // namespace

std::string write_epub(const EpubBook& book) {
  // Every text the archive holds lives here until it is closed.
  std::vector<std::string> texts;
  texts.reserve(book.documents.size() + 3);
  texts.push_back(package_document(book));
  texts.push_back(navigation_document(book));
  for (const EpubDocument& d : book.documents) texts.push_back(content_document(d, book.vertical));

  Archive zip;
  zip.add("mimetype", kMimetype, false);
  zip.add("META-INF/container.xml", kContainer, true);
  zip.add("OEBPS/content.opf", texts[0], true);
  zip.add("OEBPS/nav.xhtml", texts[1], true);
  zip.add("OEBPS/style.css", book.stylesheet, true);
  for (std::size_t i = 0; i < book.documents.size(); ++i) zip.add("OEBPS/" + book.documents[i].name, texts[i + 2], true);
  // Compressed images do not shrink further.
  for (const EpubImage& img : book.images) zip.add("OEBPS/" + img.name, img.bytes, false);
  return zip.finish();
}

std::string book_epub(const Book& book, const BookEpubOptions& options) {
  EpubBook e;
  e.title = book.title.empty() ? options.fallback_title : book.title;
  if (e.title.empty()) e.title = "kirune";
  e.author = book.author;
  e.identifier = content_identifier(options.content);
  e.modified = utc_timestamp(options.modified);
  e.vertical = options.vertical;
  // The fragment stylesheet without its p:has(…) rules, which EPUB's CSS
  // profile does not know; the EPUB's marked lines carry classes instead.
  const std::string_view css = default_stylesheet();
  for (std::size_t pos = 0; pos < css.size();) {
    const std::size_t end = std::min(css.find('\n', pos), css.size());
    const std::string_view line = css.substr(pos, end - pos);
    if (line.find(":has(") == std::string_view::npos) {
      e.stylesheet.append(line);
      e.stylesheet.push_back('\n');
    }
    pos = end + 1;
  }
  e.stylesheet.append(reader_stylesheet());

  if (!book.title_page.empty()) {
    e.documents.push_back(EpubDocument{"title.xhtml", e.title, "kirune-text kirune-title-page-doc", book.title_page});
  }
  e.nav_position = e.documents.size();
  // Body parts keep their order; an empty one (a text that begins with its
  // colophon) is left out unless it is the only one.
  std::vector<std::string> part_names(book.parts.size());
  std::size_t body_count = 0;
  for (std::size_t i = 0; i < book.parts.size(); ++i) {
    const BookPart& part = book.parts[i];
    const bool last_chance = body_count == 0 && (i + 1 == book.parts.size() || book.parts[i + 1].colophon);
    if (part.colophon) {
      part_names[i] = "colophon.xhtml";
      e.documents.push_back(EpubDocument{part_names[i], e.title, "kirune-text kirune-colophon-page", part.html});
      continue;
    }
    if (part.html.empty() && !last_chance) continue;
    char name[32];
    std::snprintf(name, sizeof name, "text%04zu.xhtml", ++body_count);
    part_names[i] = name;
    e.documents.push_back(EpubDocument{part_names[i], e.title, "kirune-text", part.html});
  }
  for (EpubDocument& d : e.documents) make_xml_safe(d.body);

  // The contents: the title page, the headings (or the text's beginning when
  // it has none), the colophon.
  unsigned outer = 3;
  for (const BookHeading& h : book.headings) outer = std::min(outer, h.level);
  if (book.headings.empty()) outer = 1;
  if (!book.title_page.empty()) e.nav.push_back(ContentsEntry{outer, "title.xhtml", e.title});
  const auto first_body = std::find_if(part_names.begin(), part_names.end(),
                                       [](const std::string& n) { return n.starts_with("text"); });
  if (book.headings.empty() && first_body != part_names.end()) {
    e.nav.push_back(ContentsEntry{outer, *first_body, "本文"});
  }
  for (const BookHeading& h : book.headings) {
    const std::string& doc = h.part < part_names.size() ? part_names[h.part] : std::string();
    if (doc.empty()) continue;
    e.nav.push_back(ContentsEntry{h.level, doc + "#" + h.id, h.label});
  }
  if (!book.parts.empty() && book.parts.back().colophon) e.nav.push_back(ContentsEntry{outer, "colophon.xhtml", "底本"});
  if (e.nav.empty()) e.nav.push_back(ContentsEntry{1, e.documents.front().name, e.title});
  for (ContentsEntry& n : e.nav) make_xml_safe(n.label);
  make_xml_safe(e.title);
  make_xml_safe(e.author);

  e.images.reserve(book.images.size());
  for (const BookImage& img : book.images) e.images.push_back(EpubImage{img.package_name, img.media_type, img.bytes});
  return write_epub(e);
}

std::string content_identifier(std::string_view content) {
  // Two lanes over 8-byte words, each a rotate-xor-multiply step with its
  // own constant, then mixed: 128 bits for a name-based identifier.
  std::uint64_t a = 0x243F6A8885A308D3ull ^ content.size();
  std::uint64_t b = 0x13198A2E03707344ull;
  std::size_t i = 0;
  for (; i + 8 <= content.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, content.data() + i, 8);
    a = (std::rotl(a, 5) ^ w) * 0x517CC1B727220A95ull;
    b = (std::rotl(b, 7) ^ w) * 0x9E3779B97F4A7C15ull;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, content.data() + i, content.size() - i);
  a = support::mix64((std::rotl(a, 5) ^ tail) * 0x517CC1B727220A95ull);
  b = support::mix64((std::rotl(b, 7) ^ tail) * 0x9E3779B97F4A7C15ull ^ a);
  // Version 8 (a custom, name-based layout) and the RFC 4122 variant.
  a = (a & ~0xF000ull) | 0x8000ull;
  b = (b & ~(3ull << 62)) | (2ull << 62);
  char hex[33];
  constexpr char kDigits[] = "0123456789abcdef";
  for (int k = 0; k < 16; ++k) {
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
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(y),
                              static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rem / 3600),
                              static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60));
  return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<std::int64_t> source_date_epoch() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr) return std::nullopt;
  const std::string_view s(value);
  std::int64_t seconds = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty() || seconds < 0) return std::nullopt;
  // Four-digit years only.
  if (seconds > 253402300799) return std::nullopt;
  return seconds;
}

}  // namespace kirune::render
