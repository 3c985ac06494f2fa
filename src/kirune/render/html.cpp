// HTML driver. Parse in; fragment out. Decides where paragraphs open and
// close; render_node writes each element.
#include "kirune/render/html.h"

#include <algorithm>
#include <array>
#include <vector>

#include "kirune/render/node_html.h"
#include "kirune/render/paragraphs.h"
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
// that end before a line feed (see parse::NormalizedStream).
class HtmlWriter {
 public:
  HtmlWriter(bool wider_vocabulary, std::string& out, std::size_t expected)
      : out_(out), wider_vocabulary_(wider_vocabulary) {
    out_.clear();
    out_.reserve(expected);
  }

  // Streaming: `out` is a reused buffer handed to `sink` as it fills.
  HtmlWriter(bool wider_vocabulary, std::string& out, Sink& sink, std::size_t chunk)
      : out_(out), sink_(&sink), chunk_(chunk), wider_vocabulary_(wider_vocabulary) {
    out_.clear();
    // Room for a full chunk and the longest element written after the check.
    out_.reserve(chunk_ + chunk_ / 4 + 4096);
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
    while (containers_open_ > 0) close_container();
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
    switch (entry->tag) {
      case EntryTag::InlineNode:
        if (entry->node.kind == syntax::NodeKind::annotation) {
          const auto& a = entry->node.as<syntax::AnnotationNode>();
          if (a.mark.family != syntax::Family::None) {
            vocabulary(a);
            return;
          }
          // A warichu span ends the elements opened inside it first.
          if (a.subkind == syntax::AnnotationKind::WarichuClose && paragraphs_.warichu() > 0) {
            paragraphs_.close_inline_from(paragraphs_.warichu(), out_);
          }
        }
        paragraphs_.open_paragraph(out_);
        render_node(entry->node, out_, paragraphs_.warichu());
        return;
      case EntryTag::BlockLeaf:
        before_block();
        if (entry->node.kind == syntax::NodeKind::sashie && !entry->node.as<syntax::SashieNode>().raw.empty()) {
          figure_element(entry->node.as<syntax::SashieNode>(), out_);
        } else {
          render_node(entry->node, out_);
        }
        break;
      case EntryTag::ContainerOpen:
        before_block();
        render_node(syntax::NodeRef::container(entry->container, entry->amount), out_);
        ++containers_open_;
        break;
      case EntryTag::ContainerClose:
        // A close with no open container would end an element it did not
        // open: it is dropped like an unregistered sentinel.
        if (containers_open_ == 0) return;
        close_container();
        return;
      case EntryTag::Unfilled:
        return;
    }
    paragraphs_.after_block();
  }

 private:
  // --- the wider vocabulary (lenient documents) ----------------------------------
  // Inline elements are the paragraph's (Paragraphs ends them with it);
  // blocks are containers.
  void vocabulary(const syntax::AnnotationNode& a) {
    const syntax::VocabularyMark& m = a.mark;
    switch (m.shape) {
      case syntax::Shape::Open:
        paragraphs_.open_paragraph(out_);
        paragraphs_.open_inline(m, out_);
        return;
      case syntax::Shape::Close:
        paragraphs_.close_inline(m, out_);
        if (m.family == syntax::Family::EditorNote) {
          paragraphs_.open_paragraph(out_);
          vocabulary_mark(a, out_);
        }
        return;
      case syntax::Shape::BlockOpen:
        drop_line_break();
        before_block();
        vocabulary_open(m, out_);
        ++containers_open_;
        paragraphs_.after_block();
        return;
      case syntax::Shape::BlockClose:
        if (containers_open_ == 0) return;
        drop_line_break();
        close_container();
        return;
      case syntax::Shape::Mark:
        if (is_block_mark(m)) {
          drop_line_break();
          before_block();
          vocabulary_mark(a, out_);
          paragraphs_.after_block();
          return;
        }
        paragraphs_.open_paragraph(out_);
        if (m.family == syntax::Family::HangingIndent) {
          paragraphs_.open_inline(m, out_, true);
          return;
        }
        vocabulary_mark(a, out_);
        return;
    }
  }

  // A line break right before a block would stand at the paragraph's end.
  static constexpr std::string_view kLineBreak = "<br />\n";
  void drop_line_break() {
    if (paragraphs_.open() && std::string_view(out_).ends_with(kLineBreak)) {
      out_.resize(out_.size() - kLineBreak.size());
    }
  }

  void before_block() { paragraphs_.before_block(out_); }

  // Hands the buffer to the sink, but for a line break at its end unless
  // `all`: a block may still follow and drop it (drop_line_break).
  void flush(bool all = false) {
    const std::size_t keep = !all && std::string_view(out_).ends_with(kLineBreak) ? kLineBreak.size() : 0;
    sink_->write(std::string_view(out_).substr(0, out_.size() - keep));
    out_.erase(0, out_.size() - keep);
  }

  // A line feed followed by another ends the paragraph; the last line feed
  // of the text is no line break. Only the last piece ends in a line feed.
  void line_feed(std::size_t i) {
    paragraphs_.end_line(out_);
    if (i + 1 == text_.size()) return;
    paragraphs_.line_break(text_[i + 1] == '\n', out_);
  }

  void close_container() {
    before_block();
    out_.append("</div>");
    --containers_open_;
    paragraphs_.after_block();
  }

  std::string_view text_;  // the current piece
  std::size_t containers_open_ = 0;
  std::string& out_;
  Paragraphs paragraphs_;
  Sink* sink_ = nullptr;
  std::size_t chunk_ = 0;
  bool wider_vocabulary_ = false;
  bool repetition_marks_ = false;
};

void render_html(const parse::ParsedDocument& doc, std::string& out) {
  HtmlWriter(doc.leniency.wider_vocabulary, out, 2 * doc.normalized.size())
      .piece(doc.normalized, 0, SentinelResolver(doc), true);
}

void render_html(const parse::ParsedDocument& doc, std::string& buffer, Sink& sink, std::size_t chunk) {
  HtmlWriter(doc.leniency.wider_vocabulary, buffer, sink, chunk > 0 ? chunk : 1)
      .piece(doc.normalized, 0, SentinelResolver(doc), true);
}

HtmlStream::HtmlStream(bool wider_vocabulary, std::string& buffer, Sink& sink, std::size_t chunk, std::size_t piece)
    : writer_(std::make_unique<HtmlWriter>(wider_vocabulary, buffer, sink, chunk > 0 ? chunk : 1)), piece_(piece) {}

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
