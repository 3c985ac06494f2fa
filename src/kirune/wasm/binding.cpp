// The WebAssembly module of the web page (embind):
//
//   parse(text, {lenient}) -> Text      lenient unless {lenient: false}, as the
//                                       command reads for check and the reading
//                                       outputs; text.error() is "" or why it failed
//   text.html(), text.render({vertical, title, author, fallbackTitle, keepNotes}),
//   text.text({paren, bodyOnly}), text.render({title, author, fallbackTitle,
//   vertical, keepNotes, modified}) -> Uint8Array, text.findings(),
//   text.nodes(), text.warnings(), text.useImages(zip, member), text.delete()
//   decode(bytes) -> {text, encoding, error, replaced: [{line, column, offset}]}
//   openZip(bytes) -> Zip       zip.error(), zip.members(), zip.texts(),
//                               zip.read(name) -> Uint8Array or null
//
// The parse and the outputs go through the public API; reading files
// (encodings, archives, their illustrations) through the io layer the
// command uses, so the page reads a file as the command does.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kirune/input.h"
#include "kirune/kirune.h"

namespace {

using emscripten::val;

std::string bytes_of(const val& array) {
  // A Uint8Array (or anything array-like of bytes), copied into the module.
  return array.as<std::string>();
}

val uint8_array(std::string_view bytes) {
  val view(emscripten::typed_memory_view(bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data())));
  return val::global("Uint8Array").new_(view);  // a copy the caller owns
}

std::string string_field(const val& options, const char* name, std::string fallback = {}) {
  if (options.isUndefined() || options.isNull()) return fallback;
  const val v = options[name];
  return v.isString() ? v.as<std::string>() : fallback;
}

bool bool_field(const val& options, const char* name, bool fallback) {
  if (options.isUndefined() || options.isNull()) return fallback;
  const val v = options[name];
  return v.isUndefined() || v.isNull() ? fallback : v.as<bool>();
}

std::optional<std::int64_t> number_field(const val& options, const char* name) {
  if (options.isUndefined() || options.isNull()) return std::nullopt;
  const val v = options[name];
  if (!v.isNumber()) return std::nullopt;
  return static_cast<std::int64_t>(v.as<double>());
}

class Zip {
 public:
  explicit Zip(std::string bytes) : bytes_(std::move(bytes)) { archive_ = kirune::Archive::open(bytes_, error_); }

  std::string error() const { return archive_ ? std::string() : error_; }

  val names(bool texts_only) const {
    val out = val::array();
    if (!archive_) return out;
    for (const kirune::ArchiveMember& m : archive_->members()) {
      if (!texts_only || m.is_text) out.call<void>("push", m.name);
    }
    return out;
  }
  val members() const { return names(false); }
  val texts() const { return names(true); }

  val read(const std::string& name) const {
    const kirune::ArchiveMember* m = archive_ ? archive_->find(name) : nullptr;
    std::string out, why;
    if (m == nullptr || !archive_->read(*m, out, why)) return val::null();
    return uint8_array(out);
  }

  const kirune::Archive* archive() const { return archive_.get(); }

 private:
  std::string bytes_;
  std::string error_;
  std::unique_ptr<kirune::Archive> archive_;
};

class Text {
 public:
  // The document keeps its own copy of the text.
  Text(const std::string& utf8, bool lenient) {
    try {
      doc_.emplace(kirune::parse_text(utf8, lenient ? kirune::ParseOptions::lenient() : kirune::ParseOptions{}));
    } catch (const kirune::Error& e) {
      error_ = e.what();
    }
  }

  std::string error() const { return error_; }

  // Illustrations from `zip`'s members beside `member`; the zip must stay
  // open while this text renders.
  void use_images(const Zip& zip, const std::string& member) {
    images_.reset();
    if (zip.archive() != nullptr) images_ = std::make_unique<kirune::ArchiveImages>(*zip.archive(), member);
  }

  std::string html() const { return doc_ ? doc_->html() : std::string(); }

  std::string page(const val& options) {
    if (!doc_) return {};
    kirune::PageOptions o;
    o.vertical = bool_field(options, "vertical", false);
    o.title = string_field(options, "title");
    o.author = string_field(options, "author");
    o.fallback_title = string_field(options, "fallbackTitle", "kirune");
    o.keep_notes = bool_field(options, "keepNotes", false);
    o.images = images_.get();
    o.warn = warner();
    warnings_.clear();
    return doc_->render(o);
  }

  std::string text(const val& options) const {
    if (!doc_) return {};
    kirune::TextOptions o;
    o.ruby = bool_field(options, "paren", false) ? kirune::RubyText::paren : kirune::RubyText::base;
    o.body_only = bool_field(options, "bodyOnly", false);
    return doc_->render(o);
  }

  val epub(const val& options) {
    if (!doc_) return val::null();
    kirune::EpubOptions o;
    o.title = string_field(options, "title");
    o.author = string_field(options, "author");
    o.fallback_title = string_field(options, "fallbackTitle", "kirune");
    o.vertical = bool_field(options, "vertical", true);
    o.keep_notes = bool_field(options, "keepNotes", false);
    o.images = images_.get();
    o.modified = number_field(options, "modified");
    o.warn = warner();
    warnings_.clear();
    try {
      return uint8_array(doc_->render(o));
    } catch (const std::runtime_error&) {
      return val::null();  // out of memory while building the archive
    }
  }

  val findings() const {
    val out = val::array();
    if (!doc_) return out;
    doc_->findings([&](const kirune::Finding& f) {
      val o = val::object();
      o.set("line", f.start.line);
      o.set("column", f.start.column);
      o.set("endLine", f.end.line);
      o.set("endColumn", f.end.column);
      o.set("severity", std::string(kirune::severity_name(f.severity)));
      o.set("kind", std::string(f.kind_name()));
      o.set("message", f.message);
      out.call<void>("push", o);
    });
    return out;
  }

  // Each construct with its kind and where it starts and ends in the source.
  val nodes() const {
    val out = val::array();
    if (!doc_) return out;
    // All the starts in one pass: position() would read the text up to each.
    const std::vector<kirune::Node> nodes = doc_->nodes();
    std::vector<std::uint32_t> starts;
    starts.reserve(nodes.size());
    for (const kirune::Node& n : nodes) starts.push_back(n.span.start);
    const std::vector<kirune::Position> positions = doc_->positions(starts);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const kirune::Node& n = nodes[i];
      const kirune::Position start = positions[i];
      val o = val::object();
      o.set("kind", std::string(n.kind_name()));
      o.set("line", start.line);
      o.set("column", start.column);
      o.set("start", n.span.start);
      o.set("end", n.span.end);
      out.call<void>("push", o);
    }
    return out;
  }

  val warnings() const {
    val out = val::array();
    for (const std::string& w : warnings_) out.call<void>("push", w);
    return out;
  }

 private:
  kirune::WarningHandler warner() {
    return [this](std::string_view line) { warnings_.emplace_back(line); };
  }

  std::optional<kirune::Document> doc_;
  std::string error_;
  std::unique_ptr<kirune::ArchiveImages> images_;
  std::vector<std::string> warnings_;
};

std::unique_ptr<Text> parse(const std::string& text, const val& options) {
  return std::make_unique<Text>(text, bool_field(options, "lenient", true));
}

// Bytes of a file as UTF-8 or code page 932, as the command decides; invalid
// sequences become U+FFFD, each one listed.
val decode(const val& bytes) {
  const std::string raw = bytes_of(bytes);
  std::string buffer;
  const kirune::Decoded d = kirune::decode(raw, kirune::Encoding::automatic, buffer, true);
  val out = val::object();
  out.set("text", std::string(d.text));
  out.set("encoding", std::string(d.encoding == kirune::Encoding::cp932 ? "cp932" : "utf-8"));
  out.set("error", d.error ? d.error->message : std::string());
  val replaced = val::array();
  for (const kirune::InputPlace& p : d.replaced) {
    val o = val::object();
    o.set("line", p.line);
    o.set("column", p.column);
    o.set("offset", static_cast<double>(p.offset));
    replaced.call<void>("push", o);
  }
  out.set("replaced", replaced);
  return out;
}

std::unique_ptr<Zip> open_zip(const val& bytes) { return std::make_unique<Zip>(bytes_of(bytes)); }

std::string version() { return std::string(kirune::version()); }

}  // namespace

EMSCRIPTEN_BINDINGS(kirune) {
  emscripten::class_<Zip>("Zip")
      .function("error", &Zip::error)
      .function("members", &Zip::members)
      .function("texts", &Zip::texts)
      .function("read", &Zip::read);
  emscripten::class_<Text>("Text")
      .function("error", &Text::error)
      .function("useImages", &Text::use_images)
      .function("html", &Text::html)
      .function("page", &Text::page)
      .function("text", &Text::text)
      .function("epub", &Text::epub)
      .function("findings", &Text::findings)
      .function("nodes", &Text::nodes)
      .function("warnings", &Text::warnings);
  emscripten::function("parse", &parse);
  emscripten::function("decode", &decode);
  emscripten::function("openZip", &open_zip);
  emscripten::function("version", &version);
}
