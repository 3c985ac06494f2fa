#include "kirune/wire/json.h"

#include <array>
#include <charconv>
#include <vector>

#include "kirune/scan/utf8.h"

namespace kirune::wire {
namespace {

// Escape form of each byte below 0x20, plus quote and backslash; empty for
// bytes copied as they are.
constexpr std::array<std::string_view, 128> kEscapes = [] {
  std::array<std::string_view, 128> e{};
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
  string(name);
  out_.push_back(':');
}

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
  out_.append(text.substr(run));
  out_.push_back('"');
}

void JsonWriter::number(std::uint64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::span_object(spec::Span span) {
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

std::string empty_envelope() {
  JsonWriter w;
  w.begin_envelope();
  w.end_envelope();
  return w.take();
}

namespace {

// The envelope around one record per element, each written by `fields`.
template <class Record, class Fields>
std::string envelope(const std::vector<Record>& records, Fields fields) {
  JsonWriter w;
  w.begin_envelope();
  for (const Record& r : records) {
    w.begin_record();
    fields(w, r);
    w.end_record();
  }
  w.end_envelope();
  return w.take();
}

void string_field(JsonWriter& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

void span_field(JsonWriter& w, std::string_view key, spec::Span span) {
  w.key(key);
  w.span_object(span);
}

}  // namespace

std::string serialize_diagnostics(std::span<const spec::Diagnostic> diagnostics) {
  struct Record {
    std::string_view kind, severity, source;
    spec::Span span;
    bool has_code_point;
    std::uint32_t code_point;
  };
  std::vector<Record> records;
  records.reserve(diagnostics.size());
  for (const spec::Diagnostic& d : diagnostics) {
    records.push_back(Record{d.short_code(), d.severity(), d.source(), d.span,
                             d.kind == spec::DiagnosticKind::SourceContainsPua, d.code_point});
  }
  return envelope(records, [](JsonWriter& w, const Record& r) {
    string_field(w, "kind", r.kind);
    string_field(w, "severity", r.severity);
    string_field(w, "source", r.source);
    span_field(w, "span", r.span);
    if (r.has_code_point) {
      char buf[4];
      string_field(w, "codepoint", std::string_view(buf, scan::encode_utf8(r.code_point, buf)));
    }
  });
}

std::string serialize_pairs(std::span<const pipeline::lexer::PairLink> links) {
  struct Record {
    std::string_view kind;
    spec::Span open, close;
  };
  std::vector<Record> records;
  records.reserve(links.size());
  for (const auto& link : links) records.push_back(Record{spec::wire_name(link.kind), link.open, link.close});
  return envelope(records, [](JsonWriter& w, const Record& r) {
    string_field(w, "kind", r.kind);
    span_field(w, "open", r.open);
    span_field(w, "close", r.close);
  });
}

std::string serialize_nodes(std::span<const pipeline::SourceNode> nodes) {
  struct Record {
    std::string_view kind;
    spec::Span span;
  };
  std::vector<Record> records;
  records.reserve(nodes.size());
  for (const pipeline::SourceNode& n : nodes) {
    std::string_view name;
    switch (n.entry.tag) {
      case pipeline::EntryTag::ContainerOpen: name = spec::kNodeWireNames[spec::kContainerOpenWireIndex]; break;
      case pipeline::EntryTag::ContainerClose: name = spec::kNodeWireNames[spec::kContainerCloseWireIndex]; break;
      default: name = spec::wire_name(n.entry.node.kind); break;
    }
    records.push_back(Record{name, n.span});
  }
  return envelope(records, [](JsonWriter& w, const Record& r) {
    string_field(w, "kind", r.kind);
    span_field(w, "span", r.span);
  });
}

}  // namespace kirune::wire
