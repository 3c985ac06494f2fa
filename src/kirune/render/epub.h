#pragma once
// EPUB 3 packaging. A book model in (content documents as XHTML bodies, the
// contents entries, images, metadata); the bytes of the archive out. The
// archive is reproducible: fixed entry timestamps and attributes, entries in
// a fixed order, metadata only from the model.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/render/reader.h"

namespace kirune::render {

struct EpubDocument {
  std::string name;        // file name inside the package, e.g. "text0001.xhtml"
  std::string title;       // its <title>
  std::string body_class;  // class of its <body>
  std::string body;        // XHTML content of <body>
};

struct EpubImage {
  std::string name;        // inside the package, e.g. "images/image001.png"
  std::string media_type;  // image/png, image/jpeg or image/gif
  std::string bytes;
};

struct EpubBook {
  std::string title;
  std::string author;      // empty: no dc:creator
  std::string identifier;  // e.g. "urn:uuid:…"
  std::string modified;    // "CCYY-MM-DDThh:mm:ssZ"
  bool vertical = true;    // right-to-left page progression
  std::string stylesheet;
  std::vector<EpubDocument> documents;  // in reading order
  // Where the navigation document stands in the reading order (it is also the
  // visible contents page): before documents[nav_position].
  std::size_t nav_position = 0;
  std::string nav_title = "目次";
  std::vector<ContentsEntry> nav;  // must not be empty
  std::vector<EpubImage> images;
};

// The archive could not be built (only when memory runs out).
class EpubError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The archive's bytes. Throws EpubError.
std::string write_epub(const EpubBook& book);

struct BookEpubOptions {
  std::string fallback_title;  // when the book has no title
  bool vertical = true;
  std::int64_t modified = 0;   // seconds since 1970-01-01 UTC
  std::string_view content;    // what the identifier is derived from
};

// A book from the reader renderer (ReaderTarget::epub) as an EPUB: the title
// page, the contents, the body parts and the colophon, in that order.
std::string book_epub(const Book& book, const BookEpubOptions& options);

// A "urn:uuid:" identifier derived from `content` (a name-based hash, not a
// random one): the same content always gives the same identifier.
std::string content_identifier(std::string_view content);

// "CCYY-MM-DDThh:mm:ssZ" for seconds since 1970-01-01 UTC (negative values
// count as 0).
std::string utc_timestamp(std::int64_t seconds);

// SOURCE_DATE_EPOCH when it is set to a decimal number of seconds.
std::optional<std::int64_t> source_date_epoch();

}  // namespace kirune::render
