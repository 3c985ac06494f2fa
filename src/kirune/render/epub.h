#pragma once
// EPUB 3 books. A parse in; the archive out, as bytes or straight into a
// file. The archive is reproducible: fixed entry timestamps and attributes,
// entries in a fixed order, metadata only from the text and the options.
//
//   mimetype                 first, stored, no extra field
//   META-INF/container.xml
//   OEBPS/content.opf        package document
//   OEBPS/nav.xhtml          navigation document, also the visible contents
//   OEBPS/style.css
//   OEBPS/title.xhtml        the title page, when the text has a title
//   OEBPS/text0001.xhtml…    the body in parts, in reading order
//   OEBPS/colophon.xhtml     when the text has one
//   OEBPS/images/…
//
// The package and navigation documents name every part and the part of
// every heading, and come first: the body is written twice, once to lay the
// parts out and once into the archive, a part at a time, as libzip asks
// for each.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kirune/types.h"
#include "kirune/parse/document.h"

namespace kirune::render {

// The archive could not be built (out of memory) or written.
class EpubError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The archive's bytes. Throws EpubError.
std::string epub_bytes(const parse::ParsedDocument& doc, const EpubOptions& options);

// The archive into the seekable file open for writing as `fd`, truncated
// first; libzip writes it in place. Throws EpubError.
void write_epub_file(const parse::ParsedDocument& doc, const EpubOptions& options, int fd);

// dcterms:modified in seconds: the option, else SOURCE_DATE_EPOCH when it is
// set (0 when it is not a decimal number of seconds with a four-digit
// year), else the fallback, else 0. The one place that reads the variable.
std::int64_t book_modified(const EpubOptions& options);

// A "urn:uuid:" identifier derived from `content` (a name-based hash, not a
// random one): the same content always gives the same identifier.
std::string content_identifier(std::string_view content);

// "CCYY-MM-DDThh:mm:ssZ" for seconds since 1970-01-01 UTC (negative values
// count as 0).
std::string utc_timestamp(std::int64_t seconds);

}  // namespace kirune::render
