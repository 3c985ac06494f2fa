#pragma once
// The JSON views of a parse: diagnostics, node spans and pair links, each in
// the envelope {"schema_version":1,"data":[…]} with fixed key order and no
// white space.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kirune/parse/normalized_text.h"
#include "kirune/parse/pairing.h"
#include "kirune/core/diagnostic.h"

namespace kirune::json {

inline constexpr int kSchemaVersion = 1;

// Single-pass writer into one growable buffer.
class JsonWriter {
 public:
  JsonWriter();
  // Writes into `buffer`, cleared, keeping its capacity and reserving
  // `capacity` bytes.
  JsonWriter(std::string&& buffer, std::size_t capacity);

  void begin_envelope();   // {"schema_version":1,"data":[
  void end_envelope();     // ]}
  void begin_record();     // "," between records, then {
  void end_record();       // }
  void key(std::string_view name);  // "," between keys, then "name": (names need no escape)
  void string(std::string_view text);
  void number(std::uint64_t value);
  void span_object(core::Span span);

  std::string take() { return std::move(out_); }
  // What is written and not yet taken; clear_text() drops it, so a long
  // envelope can be handed on in pieces.
  std::string_view text() const noexcept { return out_; }
  void clear_text() noexcept { out_.clear(); }

 private:
  std::string out_;
  bool first_record_ = true;
  bool first_key_ = true;
};

// The text an empty list gives; also the answer should writing ever fail.
std::string empty_envelope();

std::string serialize_diagnostics(std::span<const core::Diagnostic> diagnostics);
std::string serialize_pairs(std::span<const parse::PairLink> links);
std::string serialize_nodes(std::span<const parse::SourceNode> nodes);
// The same into `out`, which is cleared first and keeps its capacity.
void serialize_diagnostics(std::span<const core::Diagnostic> diagnostics, std::string& out);
void serialize_pairs(std::span<const parse::PairLink> links, std::string& out);
void serialize_nodes(std::span<const parse::SourceNode> nodes, std::string& out);

}  // namespace kirune::json
