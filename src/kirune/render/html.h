#pragma once
// The HTML fragment of a parse: paragraphs and block elements, no document
// wrapper. Walks the normalized text line by line and sentinel by sentinel.
#include <memory>
#include <span>
#include <string>

#include "kirune/types.h"
#include "kirune/parse/document.h"

namespace kirune::render {

std::string render_html(const parse::ParsedDocument& doc);

// The same into `out`, which is cleared first and keeps its capacity: a
// caller that renders repeatedly reuses one buffer.
void render_html(const parse::ParsedDocument& doc, std::string& out);

// The same in chunks: `buffer` is filled to about `chunk` bytes and handed to
// `sink` whenever it is full, so the whole fragment is never held at once.
// Runs of text longer than a chunk go to the sink as they are.
void render_html(const parse::ParsedDocument& doc, std::string& buffer, Sink& sink, std::size_t chunk);

class HtmlWriter;

// The same fragment written while the text is parsed
// (parse::Parser::parse_streamed): the normalized text comes in pieces of
// about `piece` bytes and is never held whole. `buffer` and `chunk` are as
// above; `wider_vocabulary` is the parse's reading.
class HtmlStream final : public parse::NormalizedStream {
 public:
  HtmlStream(bool wider_vocabulary, std::string& buffer, Sink& sink, std::size_t chunk,
             std::size_t piece = 8 * 1024);
  ~HtmlStream();
  HtmlStream(const HtmlStream&) = delete;
  HtmlStream& operator=(const HtmlStream&) = delete;

  std::size_t piece_size() const override { return piece_; }
  void take(std::string_view text, std::uint64_t base, std::span<const std::uint32_t> keys,
            std::span<const parse::SourceNode> nodes, bool last) override;

 private:
  std::unique_ptr<HtmlWriter> writer_;
  std::size_t piece_;
};

}  // namespace kirune::render
