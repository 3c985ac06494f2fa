// EPUB books. Parse in; archive bytes out, or an archive file.
#include "kirune/render/epub.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kirune/render/book/parts.h"
#include "kirune/render/book/structure.h"
#include "kirune/render/node_html.h"
#include "kirune/render/stylesheets.h"
#include "kirune/support/mix64.h"

namespace kirune::render {
namespace {

using namespace book;

constexpr std::string_view kMimetype = "application/epub+zip";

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

// A content document around `body`, which is XML-safe already.
void content_document(std::string_view title, std::string_view body_class, bool vertical, std::string_view body,
                      std::string& out) {
  out.clear();
  out.reserve(body.size() + 512);
  xhtml_head(title, vertical, out);
  out.append("<body class=\"");
  xml_text(body_class, out);
  out.append("\">\n");
  out.append(body);
  if (!body.empty() && body.back() != '\n') out.push_back('\n');
  out.append("</body>\n</html>\n");
}

constexpr std::string_view kBodyClass = "kirune-text";
constexpr std::string_view kColophonClass = "kirune-text kirune-colophon-page";
constexpr std::string_view kCentredClass = "kirune-text kirune-page-centre-page";

std::string_view part_class(bool colophon, bool centred) {
  return colophon ? kColophonClass : centred ? kCentredClass : kBodyClass;
}

// One part of the body as the layout pass saw it.
struct PartLayout {
  bool colophon = false;
  bool empty = false;
  std::string name;        // empty: left out of the book
  std::uint64_t size = 0;  // its content document's bytes
};

// A part's content document deflated as libzip deflates an entry at level
// 1: raw deflate, a 32 KiB window, memory level 9, the default strategy, the
// input in libzip's 8 KiB reads, finished once it runs out.
struct DeflatedPart {
  std::string bytes;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // uncompressed
  bool ok = false;
};

// One deflate stream, reset for each part, so its state and output buffer
// are touched once.
class Deflater {
 public:
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }

  void run(const std::string& raw, DeflatedPart& out) {
    constexpr std::size_t kRead = 8192;
    out.ok = false;
    out.size = raw.size();
    out.crc = static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(raw.data()), raw.size()));
    if (!ready_) {
      if (deflateInit2(&z_, 1, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) return;
      ready_ = true;
    } else if (deflateReset(&z_) != Z_OK) {
      return;
    }
    scratch_.resize(deflateBound(&z_, static_cast<uLong>(raw.size())) + 64);
    z_.next_out = reinterpret_cast<Bytef*>(scratch_.data());
    z_.avail_out = static_cast<uInt>(scratch_.size());
    std::size_t at = 0;
    int ret = Z_OK;
    while (ret == Z_OK) {
      if (z_.avail_in == 0 && at < raw.size()) {
        const std::size_t n = std::min(kRead, raw.size() - at);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data() + at));
        z_.avail_in = static_cast<uInt>(n);
        at += n;
      }
      ret = deflate(&z_, at == raw.size() && z_.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
      if (ret == Z_BUF_ERROR && z_.avail_in == 0 && at < raw.size()) ret = Z_OK;
    }
    out.ok = ret == Z_STREAM_END;
    // Kept until the archive is written: no more than the deflated bytes.
    out.bytes.assign(scratch_.data(), z_.total_out);
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  std::string scratch_;
};

// Parts deflated while the layout pass makes them. A second thread takes
// them from a short queue; when the queue is full, the layout thread deflates
// the part itself instead of waiting, and at the end it helps empty the
// queue. So both threads deflate, the queue holds at most two undeflated
// parts, and a book of one part never starts the thread. A build without
// threads (WebAssembly without shared memory) deflates every part as it
// comes; the bytes are the same.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kSecondThread = false;
#else
constexpr bool kSecondThread = true;
#endif

class PartDeflater {
 public:
  PartDeflater() = default;
  PartDeflater(const PartDeflater&) = delete;
  PartDeflater& operator=(const PartDeflater&) = delete;
  ~PartDeflater() { stop(); }

  // Deflates `document` as the next part, now or later.
  void add(std::string document) {
    DeflatedPart* out = nullptr;
    {
      std::lock_guard lock(mu_);
      out = &parts_.emplace_back();
      if (kSecondThread && queue_.size() < kQueued) {
        queue_.push_back(Job{std::move(document), out});
        if (!thread_.joinable() && queue_.size() > 1) thread_ = std::thread([this] { loop(); });
        cv_.notify_all();
        return;
      }
    }
    deflater_.run(document, *out);
  }

  // Every part, deflated, in the order added.
  const std::deque<DeflatedPart>& finish() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mu_);
        if (queue_.empty()) {
          cv_.wait(lock, [this] { return busy_ == 0; });
          break;
        }
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      deflater_.run(job.raw, *job.out);
    }
    stop();
    return parts_;
  }

 private:
  static constexpr std::size_t kQueued = 2;

  struct Job {
    std::string raw;
    DeflatedPart* out = nullptr;
  };

  void loop() {
    Deflater deflater;
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return !queue_.empty() || stop_; });
      if (stop_) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      try {
        deflater.run(job.raw, *job.out);
      } catch (...) {
        job.out->ok = false;
      }
      job = Job{};
      lock.lock();
      --busy_;
      cv_.notify_all();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  Deflater deflater_;
  std::deque<DeflatedPart> parts_;  // a deque: the thread writes into parts while more are added
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  int busy_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// Everything the archive needs before the body's parts: what the package
// and navigation documents name.
struct Layout {
  std::string title;       // the text's or the fallback, as written in content documents
  std::string safe_title;  // the same, XML-safe, for the package document
  std::string safe_author;
  bool vertical = true;
  std::string title_page;  // XML-safe; empty without a title
  std::vector<PartLayout> parts;
  std::vector<BookHeading> headings;
  std::vector<ContentsEntry> nav;
};

// The layout pass's parts: each made XML-safe, measured as its content
// document and handed on to be deflated.
class MeasuredParts final : public PartSink {
 public:
  MeasuredParts(const std::string& title, bool vertical, PartDeflater& deflater)
      : title_(title), vertical_(vertical), deflater_(deflater) {}

  void centred() override { centred_ = true; }

  void end_part(bool colophon, std::string& buffer) override {
    PartLayout& part = parts.emplace_back();
    part.colophon = colophon;
    part.empty = buffer.empty();
    make_xml_safe(buffer);
    std::string document;
    content_document(title_, part_class(colophon, centred_), vertical_, buffer, document);
    centred_ = false;
    part.size = document.size();
    buffer.clear();
    deflater_.add(std::move(document));
  }

  std::vector<PartLayout> parts;

 private:
  const std::string& title_;
  bool vertical_;
  PartDeflater& deflater_;
  bool centred_ = false;
};

Layout lay_out(const parse::ParsedDocument& doc, const EpubOptions& options, const TextStructure& structure,
               Illustrations& illustrations, PartDeflater& deflater) {
  Layout layout;
  const FrontMatter front = read_front_matter(doc, structure, Markup::xhtml, options.title, options.author);
  layout.title = front.title.empty() ? options.fallback_title : front.title;
  if (layout.title.empty()) layout.title = "kirune";
  layout.vertical = options.vertical;
  append_title_page(front, " epub:type=\"titlepage\"", layout.title_page);
  make_xml_safe(layout.title_page);

  MeasuredParts measured(layout.title, layout.vertical, deflater);
  std::string buffer;
  PartWriter writer(doc, structure, xhtml_parts(options.keep_notes), illustrations, measured, buffer);
  writer.run();
  layout.parts = std::move(measured.parts);
  layout.headings = writer.headings();

  // Body parts keep their order; an empty one (a text that begins with its
  // colophon) is left out unless it is the only one.
  std::size_t body_count = 0;
  for (std::size_t i = 0; i < layout.parts.size(); ++i) {
    PartLayout& part = layout.parts[i];
    const bool last_chance = body_count == 0 && (i + 1 == layout.parts.size() || layout.parts[i + 1].colophon);
    if (part.colophon) {
      part.name = "colophon.xhtml";
      continue;
    }
    if (part.empty && !last_chance) continue;
    char name[32];
    std::snprintf(name, sizeof name, "text%04zu.xhtml", ++body_count);
    part.name = name;
  }

  // The contents: the title page, the headings (or the text's beginning when
  // it has none), the colophon.
  unsigned outer = 3;
  for (const BookHeading& h : layout.headings) outer = std::min(outer, h.level);
  if (layout.headings.empty()) outer = 1;
  if (!layout.title_page.empty()) layout.nav.push_back(ContentsEntry{outer, "title.xhtml", layout.title});
  const auto first_body = std::find_if(layout.parts.begin(), layout.parts.end(),
                                       [](const PartLayout& p) { return p.name.starts_with("text"); });
  if (layout.headings.empty() && first_body != layout.parts.end()) {
    layout.nav.push_back(ContentsEntry{outer, first_body->name, "本文"});
  }
  for (std::size_t i = 0; i < layout.headings.size(); ++i) {
    const BookHeading& h = layout.headings[i];
    if (h.part >= layout.parts.size() || layout.parts[h.part].name.empty()) continue;
    layout.nav.push_back(ContentsEntry{h.level, layout.parts[h.part].name + "#" + heading_id(i), h.label});
  }
  if (!layout.parts.empty() && layout.parts.back().colophon) {
    layout.nav.push_back(ContentsEntry{outer, "colophon.xhtml", "底本"});
  }
  if (layout.nav.empty()) {
    // The first document: the title page, else the first part kept.
    std::string first = layout.title_page.empty() ? std::string() : "title.xhtml";
    for (const PartLayout& p : layout.parts) {
      if (first.empty() && !p.name.empty()) first = p.name;
    }
    layout.nav.push_back(ContentsEntry{1, first, layout.title});
  }
  for (ContentsEntry& n : layout.nav) make_xml_safe(n.label);
  layout.safe_title = layout.title;
  make_xml_safe(layout.safe_title);
  layout.safe_author = front.author;
  make_xml_safe(layout.safe_author);
  return layout;
}

std::string navigation_document(const Layout& layout) {
  std::string out;
  xhtml_head("目次", layout.vertical, out);
  out.append(
      "<body class=\"kirune-text kirune-contents-page\">\n<nav epub:type=\"toc\" id=\"toc\" "
      "class=\"kirune-contents\">\n<h1 class=\"kirune-contents-title\">");
  xml_text("目次", out);
  out.append("</h1>\n");
  append_contents_list(layout.nav, out);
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
  xml_text(identifier, out);
  out.append("</dc:identifier>\n<dc:title>");
  xml_text(layout.safe_title, out);
  out.append("</dc:title>\n");
  if (!layout.safe_author.empty()) {
    out.append("<dc:creator>");
    xml_text(layout.safe_author, out);
    out.append("</dc:creator>\n");
  }
  out.append("<dc:language>ja</dc:language>\n<meta property=\"dcterms:modified\">");
  out.append(modified);
  out.append("</meta>\n</metadata>\n<manifest>\n");
  out.append("<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n");
  out.append("<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n");
  std::vector<std::string_view> documents;
  if (!layout.title_page.empty()) documents.emplace_back("title.xhtml");
  for (const PartLayout& p : layout.parts) {
    if (!p.name.empty()) documents.emplace_back(p.name);
  }
  for (std::size_t i = 0; i < documents.size(); ++i) {
    out.append("<item id=\"doc");
    out.append(std::to_string(i + 1));
    out.append("\" href=\"");
    xml_text(documents[i], out);
    out.append("\" media-type=\"application/xhtml+xml\"/>\n");
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    out.append("<item id=\"img");
    out.append(std::to_string(i + 1));
    out.append("\" href=\"");
    xml_text(images[i].package_name, out);
    out.append("\" media-type=\"");
    out.append(images[i].media_type);
    out.append("\"/>\n");
  }
  out.append("</manifest>\n<spine");
  if (layout.vertical) out.append(" page-progression-direction=\"rtl\"");
  out.append(">\n");
  // The navigation document stands after the title page.
  const std::size_t nav_position = layout.title_page.empty() ? 0 : 1;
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

// ---------------------------------------------------------------------------
// The archive through libzip.

// The state behind a zip_source_function: the callback libzip calls, the
// error it reports, and the stat of the bytes. libzip is C: nothing may be
// thrown through it.
class SourceFunction {
 public:
  SourceFunction() { zip_error_init(&error_); }
  SourceFunction(const SourceFunction&) = delete;
  SourceFunction& operator=(const SourceFunction&) = delete;
  virtual ~SourceFunction() { zip_error_fini(&error_); }

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<SourceFunction*>(state);
    try {
      switch (command) {
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->error_, data, length);
        case ZIP_SOURCE_STAT: {
          auto* st = static_cast<zip_stat_t*>(data);
          zip_stat_init(st);
          self->stat(*st);
          return sizeof *st;
        }
        default: return self->run(data, length, command);
      }
    } catch (...) {
      zip_error_set(&self->error_, ZIP_ER_MEMORY, 0);
      return -1;
    }
  }

 protected:
  virtual void stat(zip_stat_t& st) = 0;
  virtual zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) = 0;

  zip_int64_t fail(int zip_error, int system_error = 0) {
    zip_error_set(&error_, zip_error, system_error);
    return -1;
  }

  zip_error_t error_;
};

// Where libzip writes the archive: a string, or a file at the offsets it
// asks for. A zip_source_function that libzip may write (and would let read,
// but never reads: the archive is new).
class ArchiveTarget final : public SourceFunction {
 public:
  explicit ArchiveTarget(std::string* bytes) : bytes_(bytes) {}
  explicit ArchiveTarget(int fd) : fd_(fd) {}

 private:
  void stat(zip_stat_t& st) override {
    st.size = size_;
    st.valid = ZIP_STAT_SIZE;
  }

  zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) override {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
            ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_REMOVE, -1);
      // libzip opens the new archive and never reads it back: there is
      // nothing to read.
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_TELL:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
      case ZIP_SOURCE_COMMIT_WRITE:
        return 0;
      case ZIP_SOURCE_SEEK: return zip_source_seek_compute_offset(0, 0, data, length, &error_) < 0 ? -1 : 0;
      case ZIP_SOURCE_BEGIN_WRITE:
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE:
        write_at_ = 0;
        size_ = 0;
        if (bytes_ != nullptr) bytes_->clear();
        if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) return fail_system();
        return 0;
      case ZIP_SOURCE_WRITE:
        if (!write(data, length)) return -1;
        write_at_ += length;
        size_ = std::max(size_, write_at_);
        return static_cast<zip_int64_t>(length);
      case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t at = zip_source_seek_compute_offset(write_at_, size_, data, length, &error_);
        if (at < 0) return -1;
        write_at_ = static_cast<zip_uint64_t>(at);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(write_at_);
      default: return fail(ZIP_ER_OPNOTSUPP);
    }
  }

  bool write(const void* data, zip_uint64_t length) {
    const auto* p = static_cast<const char*>(data);
    if (bytes_ != nullptr) {
      const std::size_t at = static_cast<std::size_t>(write_at_);
      const std::size_t overlap = std::min<std::size_t>(length, bytes_->size() - std::min(at, bytes_->size()));
      bytes_->replace(at, overlap, p, static_cast<std::size_t>(length));
      return true;
    }
    for (zip_uint64_t done = 0; done < length;) {
      const ssize_t n = ::pwrite(fd_, p + done, length - done, static_cast<off_t>(write_at_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail_system() == 0;
      done += static_cast<zip_uint64_t>(n);
    }
    return true;
  }

  zip_int64_t fail_system() { return fail(ZIP_ER_WRITE, errno != 0 ? errno : EIO); }

  std::string* bytes_ = nullptr;
  int fd_ = -1;
  zip_uint64_t size_ = 0;
  zip_uint64_t write_at_ = 0;
};

// One part's entry, handed to libzip deflated already. Once libzip opens it,
// the entry says what libzip's own deflating would (the method, the size, the
// CRC, level 1's flag bits).
class PartEntry final : public SourceFunction {
 public:
  PartEntry(const DeflatedPart& part, std::uint64_t size) : part_(part), size_(size) {}

 private:
  // Level 1 deflating sets the "fast" option bits; libzip lets a source set
  // these general purpose bits.
  static constexpr zip_uint16_t kFastFlags = 2 << 1;
  static constexpr zip_uint16_t kAllowedFlags = 0x0836;

  void stat(zip_stat_t& st) override {
    st.size = size_;
    st.comp_method = ZIP_CM_DEFLATE;
    st.encryption_method = ZIP_EM_NONE;
    st.valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if (deflated_) {
      st.comp_size = part_.bytes.size();
      st.crc = part_.crc;
      st.valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
    }
  }

  zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) override {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
                                              ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
      case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        if (length < sizeof(zip_file_attributes_t)) break;
        auto* attributes = static_cast<zip_file_attributes_t*>(data);
        attributes->valid |= ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        attributes->version_needed = 20;
        attributes->general_purpose_bit_mask = kAllowedFlags;
        attributes->general_purpose_bit_flags = kFastFlags;
        return sizeof *attributes;
      }
      case ZIP_SOURCE_OPEN:
        if (!part_.ok || part_.size != size_) return fail(ZIP_ER_INTERNAL);
        deflated_ = true;
        at_ = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), part_.bytes.size() - at_);
        std::memcpy(data, part_.bytes.data() + at_, n);
        at_ += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_FREE: return 0;
      default: break;
    }
    return fail(ZIP_ER_OPNOTSUPP);
  }

  const DeflatedPart& part_;
  std::uint64_t size_;
  bool deflated_ = false;  // opened: libzip's stat before that must not know the compressed size
  std::size_t at_ = 0;
};

class Archive {
 public:
  explicit Archive(ArchiveTarget& target) {
    zip_error_init(&error_);
    zip_source_t* src =
        zip_source_function_create(&SourceFunction::callback, static_cast<SourceFunction*>(&target), &error_);
    if (src == nullptr) fail();
    zip_ = zip_open_from_source(src, ZIP_TRUNCATE, &error_);
    if (zip_ == nullptr) {
      zip_source_free(src);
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
    add(name, zip_source_buffer(zip_, bytes.data(), bytes.size(), 0), std::optional<bool>(compress));
  }

  // A part whose bytes the producer makes when libzip asks for them,
  // deflated already.
  void add(const std::string& name, PartEntry& entry) {
    add(name, zip_source_function(zip_, &SourceFunction::callback, static_cast<SourceFunction*>(&entry)), std::nullopt);
  }

  void finish() {
    zip_t* z = zip_;
    zip_ = nullptr;
    if (zip_close(z) < 0) {
      zip_error_set(&error_, zip_error_code_zip(zip_get_error(z)), zip_error_code_system(zip_get_error(z)));
      zip_discard(z);
      fail();
    }
  }

 private:
  static constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
  static constexpr zip_uint32_t kRegularFile = 0100644u << 16;

  // `compress`: deflate or store; none: the source's bytes are deflated
  // already.
  void add(const std::string& name, zip_source_t* src, std::optional<bool> compress) {
    if (src == nullptr) fail_archive();
    const zip_int64_t index = zip_file_add(zip_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      fail_archive();
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // Level 1: the text compresses to about a third already, several times
    // faster than the default level.
    if ((compress && zip_set_file_compression(zip_, i, *compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, *compress ? 1 : 0) < 0) ||
        zip_file_set_dostime(zip_, i, 0, kDosDate, 0) < 0 ||
        zip_file_set_external_attributes(zip_, i, 0, ZIP_OPSYS_UNIX, kRegularFile) < 0) {
      fail_archive();
    }
  }

  [[noreturn]] void fail() { throw EpubError(std::string("cannot build the EPUB archive: ") + zip_error_strerror(&error_)); }
  [[noreturn]] void fail_archive() {
    throw EpubError(std::string("cannot build the EPUB archive: ") + zip_strerror(zip_));
  }

  zip_error_t error_;
  zip_t* zip_ = nullptr;
};

void write_book(const parse::ParsedDocument& doc, const EpubOptions& options, ArchiveTarget& target) {
  const TextStructure structure = find_structure(doc);
  Illustrations illustrations(options.images, options.warn ? &options.warn : nullptr);
  PartDeflater deflater;
  const Layout layout = lay_out(doc, options, structure, illustrations, deflater);
  const std::deque<DeflatedPart>& deflated = deflater.finish();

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
  std::deque<PartEntry> entries;

  Archive zip(target);
  zip.add("mimetype", kMimetype, false);
  zip.add("META-INF/container.xml", kContainer, true);
  zip.add("OEBPS/content.opf", package, true);
  zip.add("OEBPS/nav.xhtml", navigation, true);
  zip.add("OEBPS/style.css", stylesheet, true);
  if (!title_page.empty()) zip.add("OEBPS/title.xhtml", title_page, true);
  for (std::size_t i = 0; i < layout.parts.size(); ++i) {
    if (layout.parts[i].name.empty()) continue;
    zip.add("OEBPS/" + layout.parts[i].name, entries.emplace_back(deflated[i], layout.parts[i].size));
  }
  // Compressed images do not shrink further.
  for (const BookImage& img : illustrations.images()) zip.add("OEBPS/" + img.package_name, img.bytes, false);
  zip.finish();
}

}  // namespace

std::string epub_bytes(const parse::ParsedDocument& doc, const EpubOptions& options) {
  std::string bytes;
  ArchiveTarget target(&bytes);
  write_book(doc, options, target);
  return bytes;
}

void write_epub_file(const parse::ParsedDocument& doc, const EpubOptions& options, int fd) {
  ArchiveTarget target(fd);
  write_book(doc, options, target);
}

void write_epub_file(const parse::ParsedDocument& doc, const EpubOptions& options, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw EpubError("cannot write " + path + ": " + std::strerror(errno));
  try {
    ArchiveTarget target(fd);
    write_book(doc, options, target);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw EpubError("cannot write " + path + ": " + std::strerror(errno));
}

std::int64_t book_modified(const EpubOptions& options) {
  if (options.modified) return *options.modified;
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr) return options.fallback_modified.value_or(0);
  const std::string_view s(value);
  std::int64_t seconds = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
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

void make_xml_safe(std::string& text) {
  // Eight bytes at a time: a word with no byte below 0x20 and no 0xEF byte
  // (the lead byte of U+FFFE and U+FFFF) needs nothing. Most texts need
  // nothing at all and are not copied.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::size_t n = text.size();
  const auto bad_at = [&](std::size_t i) -> std::size_t {  // bytes to replace at i, or 0
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n') return 1;
    if (c == 0xEF && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
      return 3;
    }
    return 0;
  };
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      const std::uint64_t low = (w - kOnes * 0x20) & ~w & kHigh;
      const std::uint64_t x = w ^ (kOnes * 0xEF);
      const std::uint64_t ef = (x - kOnes) & ~x & kHigh;
      if ((low | ef) == 0) {
        i += 8;
        continue;
      }
    }
    if (bad_at(i) != 0) break;
    ++i;
  }
  if (i >= n) return;
  std::string out;
  out.reserve(n + 16);
  out.append(text, 0, i);
  while (i < n) {
    const std::size_t bad = bad_at(i);
    if (bad != 0) {
      out.append("\xEF\xBF\xBD");
      i += bad;
    } else {
      out.push_back(text[i++]);
    }
  }
  text = std::move(out);
}

}  // namespace kirune::render
