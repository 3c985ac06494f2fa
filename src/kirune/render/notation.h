#pragma once
// Re-emitted notation: the normalized text with every sentinel replaced by
// one canonical notation form of what it stands for. All output goes through
// a writer that never lets three line feeds follow each other.
#include <cstdint>
#include <string>
#include <string_view>

#include "kirune/parse/document.h"

namespace kirune::render {

class NewlineCappedWriter {
 public:
  explicit NewlineCappedWriter(std::size_t capacity) { out_.reserve(capacity); }
  // Writes into `buffer`, cleared, keeping its capacity.
  NewlineCappedWriter(std::string&& buffer, std::size_t capacity) : out_(std::move(buffer)) {
    out_.clear();
    out_.reserve(capacity);
  }

  void write_text(std::string_view text);
  void write_char(char c);
  void write_mark(std::string_view mark);  // fixed marks: the run resets
  void write_number(unsigned value);

  std::string take() { return std::move(out_); }

 private:
  void line_feed() {
    if (++run_ <= 2) out_.push_back('\n');
  }

  std::string out_;
  std::uint64_t run_ = 0;
};

void serialize_node(const syntax::NodeRef& node, NewlineCappedWriter& w);

std::string serialize(const parse::ParsedDocument& doc);

// The same into `out`, which is cleared first and keeps its capacity.
void serialize(const parse::ParsedDocument& doc, std::string& out);

}  // namespace kirune::render
