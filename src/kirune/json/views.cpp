/*
 * Builds the JSON text of a parse's diagnostics, pair links and source nodes in one forward pass
 * over a string. Each serializer moves the caller's string into a JsonWriter through the envelope
 * template, which runs a lambda once per record between begin_record() and end_record() and then
 * moves the text back. Commas depend on two flags in the writer, so calls must nest: the envelope
 * first, then a record, then a key before its value. The overloads that return a string run the
 * same code on a fresh one.
 */
#include "kirune/json/views.h"

#include <array>
#include <charconv>

#include "kirune/scan/utf8.h"

namespace kirune::json {
namespace {

// Escape form of each byte below 0x20, plus quote and backslash; empty for
// bytes copied as they are.
constexpr std::array<std::string_view, 128> kEscapes = [] {
  std::array<std::string_view, 128> e{};
  // Indexed by the byte itself, so the order must not change: entry 8 is \b, 10 is \n, 13 is \r.
  constexpr std::string_view kControl[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (int i = 0; i < 32; ++i) e[i] = kControl[i];
  e['"'] = "\\\"";
  e['\\'] = "\\\\";
  return e;
}();

}  // namespace

JsonWriter::JsonWriter() { out_.reserve(128); }

JsonWriter::JsonWriter(std::string&& buffer, std::size_t capacity) : out_(std::move(buffer)) {
  out_.clear();
  out_.reserve(capacity);
}

void JsonWriter::begin_envelope() {
  out_.append("{\"schema_version\":");
  number(kSchemaVersion);
  out_.append(",\"data\":[");
  first_record_ = true;
}

void JsonWriter::end_envelope() { out_.append("]}"); }

void JsonWriter::begin_record() {
  if (!first_record_) out_.push_back(',');
  first_record_ = false;
  out_.push_back('{');
  first_key_ = true;
}

void JsonWriter::end_record() { out_.push_back('}'); }

void JsonWriter::key(std::string_view name) {
  if (!first_key_) out_.push_back(',');
  first_key_ = false;
  out_.push_back('"');
  out_.append(name);
  out_.append("\":");
}

// Copies unescaped bytes in runs instead of one by one. For a"b the run "a" goes out at i = 1,
// then the escape, and the run restarts at 2. Bytes from 128 up are copied as they are, which
// keeps multi-byte UTF-8 whole.
void JsonWriter::string(std::string_view text) {
  out_.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 128 && !kEscapes[c].empty()) {
      out_.append(text.substr(run, i - run));
      out_.append(kEscapes[c]);
      run = i + 1;
    }
  }
  // After an escape in last place `run` equals the size, and substr() then gives an empty view.
  out_.append(text.substr(run));
  out_.push_back('"');
}

// The largest 64-bit value has 20 digits, so the buffer always suffices and the result needs no
// error check.
void JsonWriter::number(std::uint64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

// The key written before this object cleared first_key_; setting it again keeps a comma from
// appearing before "start".
void JsonWriter::span_object(core::Span span) {
  const bool outer_first = first_key_;
  out_.push_back('{');
  first_key_ = true;
  key("start");
  number(span.start);
  key("end");
  number(span.end);
  out_.push_back('}');
  first_key_ = outer_first;
}

// Goes through the same writer as the serializers, so it matches what they give for an empty list.
std::string empty_envelope() {
  JsonWriter w;
  w.begin_envelope();
  w.end_envelope();
  return w.take();
}

namespace {

// The envelope around one record per element, each written by `fields`, into
// `out`. `record_size` is a typical record's length, for the first reserve.
template <class Record, class Fields>
void envelope(std::span<const Record> records, std::size_t record_size, std::string& out, Fields fields) {
  // The 32 bytes cover the envelope's own 30; ten diagnostics reserve 32 + 10 * 96 = 992. A low
  // estimate only costs a reallocation.
  JsonWriter w(std::move(out), 32 + records.size() * record_size);
  w.begin_envelope();
  for (const Record& r : records) {
    w.begin_record();
    fields(w, r);
    w.end_record();
  }
  w.end_envelope();
  out = w.take();
}

void string_field(JsonWriter& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

void span_field(JsonWriter& w, std::string_view key, core::Span span) {
  w.key(key);
  w.span_object(span);
}

}  // namespace

void serialize_diagnostics(std::span<const core::Diagnostic> diagnostics, std::string& out) {
  envelope(diagnostics, 96, out, [](JsonWriter& w, const core::Diagnostic& d) {
    string_field(w, "kind", d.short_code());
    string_field(w, "severity", severity_name(d.severity()));
    string_field(w, "source", d.source());
    span_field(w, "span", d.span);
    // This kind alone has a fifth field, whose value is the character itself in UTF-8, at most
    // four bytes, and not its number.
    if (d.kind == core::DiagnosticKind::source_contains_pua) {
      char buf[4];
      string_field(w, "codepoint", std::string_view(buf, scan::encode_utf8(d.code_point, buf)));
    }
  });
}

void serialize_pairs(std::span<const parse::PairLink> links, std::string& out) {
  envelope(links, 80, out, [](JsonWriter& w, const parse::PairLink& link) {
    string_field(w, "kind", core::wire_name(link.kind));
    span_field(w, "open", link.open);
    span_field(w, "close", link.close);
  });
}

void serialize_nodes(std::span<const parse::SourceNode> nodes, std::string& out) {
  envelope(nodes, 56, out, [](JsonWriter& w, const parse::SourceNode& n) {
    std::string_view name;
    // Container entries are named by their tag alone; entry.node is read only for the other tags.
    switch (n.entry.tag) {
      case parse::EntryTag::ContainerOpen: name = core::wire_name(NodeKind::container_open); break;
      case parse::EntryTag::ContainerClose: name = core::wire_name(NodeKind::container_close); break;
      default: name = syntax::node_wire_name(n.entry.node); break;
    }
    string_field(w, "kind", name);
    span_field(w, "span", n.span);
  });
}

std::string serialize_diagnostics(std::span<const core::Diagnostic> diagnostics) {
  std::string out;
  serialize_diagnostics(diagnostics, out);
  return out;
}

std::string serialize_pairs(std::span<const parse::PairLink> links) {
  std::string out;
  serialize_pairs(links, out);
  return out;
}

std::string serialize_nodes(std::span<const parse::SourceNode> nodes) {
  std::string out;
  serialize_nodes(nodes, out);
  return out;
}

}  // namespace kirune::json
