// The HTML fragment. Parse in; fragment out. The text and its line breaks
// are written here, each item by the body writer.
#include "kirune/render/html.h"

#include <algorithm>
#include <array>
#include <vector>

#include "kirune/render/body_writer.h"
#include "kirune/render/node_html.h"
#include "kirune/parse/sentinel_walk.h"
#include "kirune/scan/search.h"

namespace kirune::render {

using parse::EntryTag;
using parse::NormalizedWalk;
using parse::PieceResolver;
using parse::SentinelResolver;

namespace {

constexpr std::uint8_t kStops[7] = {'\n', 0xEE, '<', '>', '&', '"', '\''};
constexpr std::array<bool, 256> kIsStop = [] {
  std::array<bool, 256> t{};
  for (std::uint8_t b : kStops) t[b] = true;
  return t;
}();

// The next byte the walk acts on, at or after `from`: line feeds, sentinel
// lead bytes, and the bytes HTML escapes; the text between them is copied as
// it is. Stops often follow each other (line feeds around blocks, sentinels
// in a row), so the byte at `from` is looked at before a search is started.
struct HtmlStops {
  std::size_t operator()(std::string_view text, std::size_t from) const {
    if (from < text.size() && kIsStop[static_cast<unsigned char>(text[from])]) return from;
    return scan::find_any7(text, from, kStops);
  }
};

}  // namespace

// Writes the fragment from the normalized text, given whole or in pieces
// that end before a line feed (see parse::NormalizedStream): the text runs,
// escapes and line breaks here, every item through the body writer.
class HtmlWriter {
 public:
  // `size` is the fragment's expected size, or with a sink the chunk it gets
  // at a time (`out` is then a reused buffer handed to it as it fills).
  HtmlWriter(bool wider_vocabulary, std::string& out, Sink* sink, std::size_t size)
      : out_(out), body_(out, BodyPolicy{}, hooks_), sink_(sink), chunk_(size), wider_vocabulary_(wider_vocabulary) {
    out_.clear();
    // Room for a full chunk and the longest element written after the check.
    out_.reserve(sink != nullptr ? chunk_ + chunk_ / 4 + 4096 : size);
  }

  // The text from offset `base` on, `last` when it ends the text.
  template <class Resolver>
  void piece(std::string_view text, std::uint64_t base, Resolver registry, bool last) {
    text_ = text;
    // One search of the piece spares the text runs of a piece without ＼.
    repetition_marks_ = writes_repetition_marks(text_, wider_vocabulary_);
    NormalizedWalk<HtmlStops, Resolver> walk(text, base, registry, HtmlStops{});
    while (walk.step(*this)) {
    }
    if (last) finish();
  }

  void finish() {
    if (paragraphs_.open()) paragraphs_.close_paragraph(out_);
    // A container opened and never closed is closed at the end, so that the
    // fragment stays well formed.
    body_.end_containers();
    if (sink_ != nullptr && !out_.empty()) flush(true);
  }

  // --- the walk's calls ---------------------------------------------------------

  // Text without a byte to escape.
  void text(std::string_view s) {
    paragraphs_.open_paragraph(out_);
    if (repetition_marks_) {
      repetition_text(s);
      return;
    }
    plain_text(s);
  }

  // The repetition marks ／＼ and ／″＼ as the characters 〳〵 and 〴〵
  // (lenient documents with the wider vocabulary); the rest as it is.
  void repetition_text(std::string_view s) {
    split_repetition_marks(
        s, [this](std::string_view piece) { plain_text(piece); },
        [this](std::string_view characters) { out_.append(characters); });
  }

  void plain_text(std::string_view s) {
    if (sink_ != nullptr && s.size() >= chunk_) {
      flush(true);
      sink_->write(s);
      body_.taken(s.size());
      return;
    }
    out_.append(s);
    if (sink_ != nullptr && out_.size() >= chunk_) flush();
  }

  void stop(char c, std::size_t i) {
    if (c == '\n') {
      line_feed(i);
    } else {
      paragraphs_.open_paragraph(out_);
      out_.append(escape_of(c));
    }
    if (sink_ != nullptr && out_.size() >= chunk_) flush();
  }

  void sentinel(const parse::RegistryEntry* entry) {
    if (entry == nullptr) return;
    if (sink_ != nullptr && out_.size() >= chunk_) flush();
    body_.item(*entry, 0);
  }

 private:
  static constexpr std::string_view kLineBreak = "<br />\n";

  // Hands the buffer to the sink, but for a line break at its end unless
  // `all`: a block may still follow and drop it.
  void flush(bool all = false) {
    const std::size_t keep = !all && std::string_view(out_).ends_with(kLineBreak) ? kLineBreak.size() : 0;
    sink_->write(std::string_view(out_).substr(0, out_.size() - keep));
    body_.taken(out_.size() - keep);
    out_.erase(0, out_.size() - keep);
  }

  // A line feed followed by another ends the paragraph; the last line feed
  // of the text is no line break. Only the last piece ends in a line feed.
  void line_feed(std::size_t i) {
    paragraphs_.end_line(out_);
    if (i + 1 == text_.size()) return;
    paragraphs_.line_break(text_[i + 1] == '\n', out_);
  }

  std::string_view text_;  // the current piece
  std::string& out_;
  BodyHooks hooks_;
  BodyWriter body_;
  Paragraphs& paragraphs_ = body_.paragraphs();
  Sink* sink_ = nullptr;
  std::size_t chunk_ = 0;
  bool wider_vocabulary_ = false;
  bool repetition_marks_ = false;
};

void render_html(const parse::ParsedDocument& doc, std::string& out) {
  HtmlWriter(doc.leniency.wider_vocabulary, out, nullptr, 2 * doc.normalized.size())
      .piece(doc.normalized, 0, SentinelResolver(doc), true);
}

void render_html(const parse::ParsedDocument& doc, std::string& buffer, Sink& sink, std::size_t chunk) {
  HtmlWriter(doc.leniency.wider_vocabulary, buffer, &sink, chunk > 0 ? chunk : 1)
      .piece(doc.normalized, 0, SentinelResolver(doc), true);
}

HtmlStream::HtmlStream(bool wider_vocabulary, std::string& buffer, Sink& sink, std::size_t chunk, std::size_t piece)
    : writer_(std::make_unique<HtmlWriter>(wider_vocabulary, buffer, &sink, chunk > 0 ? chunk : 1)), piece_(piece) {}

HtmlStream::~HtmlStream() = default;

void HtmlStream::take(std::string_view text, std::uint64_t base, std::span<const std::uint32_t> keys,
                      std::span<const parse::SourceNode> nodes, bool last) {
  writer_->piece(text, base, PieceResolver(keys, nodes), last);
}

std::string render_html(const parse::ParsedDocument& doc) {
  std::string out;
  render_html(doc, out);
  return out;
}

}  // namespace kirune::render
