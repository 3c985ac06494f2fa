// HTML driver. Parse in; fragment out. Decides where paragraphs open and
// close; render_node writes each element.
#include "kirune/render/html.h"

#include <array>

#include "kirune/render/node_html.h"
#include "kirune/scan/search.h"
#include "kirune/core/fatal.h"
#include "kirune/support/eytzinger.h"

namespace kirune::render {
namespace {

using parse::EntryTag;

bool is_sentinel_at(std::string_view t, std::size_t i) {
  return i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80 &&
         static_cast<unsigned char>(t[i + 2]) >= 0x81 && static_cast<unsigned char>(t[i + 2]) <= 0x84;
}

class HtmlWriter {
 public:
  HtmlWriter(const parse::ParsedDocument& doc, std::string& out)
      : doc_(doc), text_(doc.normalized), next_slot_(support::eytzinger_first(doc.registry_keys.size())), out_(out) {
    out_.clear();
    out_.reserve(2 * text_.size());
  }

  void run() {
    // One search finds every byte the walk acts on: line feeds, sentinel lead
    // bytes, and the bytes HTML escapes. The text between them is copied as
    // it is.
    std::size_t pending = 0;  // start of the text not yet written
    for (std::size_t i = next_stop(0); i != scan::npos; i = next_stop(i + 1)) {
      const char c = text_[i];
      if (c != '\n' && static_cast<unsigned char>(c) != 0xEE) {
        write_text(text_.substr(pending, i - pending));
        out_.append(escape_of(c));
        pending = i + 1;
        continue;
      }
      if (c != '\n' && !is_sentinel_at(text_, i)) continue;  // another 0xEE byte is text
      if (pending < i) write_text(text_.substr(pending, i - pending));
      if (i > 0xFFFFFFFFu) core::fatal("normalized fits u32 per Phase 0 cap");
      if (c == '\n') {
        line_feed(i);
        pending = i + 1;
      } else {
        sentinel(static_cast<std::uint32_t>(i));
        pending = i + 3;
        i += 2;
      }
    }
    if (pending < text_.size()) {
      write_text(text_.substr(pending));
      close_paragraph();
    } else if (paragraph_) {
      close_paragraph();
    }
    // A container opened and never closed is closed at the end, so that the
    // fragment stays well formed.
    while (containers_open_ > 0) close_container();
  }

 private:
  void open_paragraph() {
    if (paragraph_) return;
    if (block_gap_) out_.push_back('\n');
    out_.append("<p>");
    block_gap_ = false;
    paragraph_ = true;
  }

  void close_paragraph() {
    close_warichu(warichu_open_, out_);
    out_.append("</p>\n");
    paragraph_ = false;
  }

  static constexpr std::uint8_t kStops[7] = {'\n', 0xEE, '<', '>', '&', '"', '\''};
  static constexpr std::array<bool, 256> kIsStop = [] {
    std::array<bool, 256> t{};
    for (std::uint8_t b : kStops) t[b] = true;
    return t;
  }();

  // The next byte the walk acts on, at or after `from`. Stops often follow
  // each other (line feeds around blocks, sentinels in a row), so the byte at
  // `from` is looked at before a search is started.
  std::size_t next_stop(std::size_t from) const {
    if (from < text_.size() && kIsStop[static_cast<unsigned char>(text_[from])]) return from;
    return scan::find_any7(text_, from, kStops);
  }

  // Text without a byte to escape.
  void write_text(std::string_view s) {
    open_paragraph();
    out_.append(s);
  }

  void line_feed(std::size_t i) {
    if (i + 1 == text_.size()) return;
    if (text_[i + 1] == '\n') {
      if (paragraph_) {
        close_paragraph();
        block_gap_ = false;
      }
    } else if (paragraph_) {
      out_.append("<br />\n");
    }
  }

  // Before a block element: end the paragraph, or keep one LF after the
  // previous block element.
  void before_block() {
    if (paragraph_) {
      close_paragraph();
    } else if (block_gap_) {
      out_.push_back('\n');
    }
  }

  void sentinel(std::uint32_t i) {
    const auto byte = static_cast<std::uint8_t>(text_[i + 2]);
    const parse::RegistryEntry* entry = lookup(i);
    if (entry == nullptr || parse::sentinel_byte_for(entry->tag) != byte) return;
    switch (entry->tag) {
      case EntryTag::InlineNode:
        open_paragraph();
        render_node(entry->node, out_, warichu_open_);
        return;
      case EntryTag::BlockLeaf:
        before_block();
        render_node(entry->node, out_);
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
    block_gap_ = true;
    paragraph_ = false;
  }

  // Sentinels come in text order, and so do the registry's keys: the entry is
  // usually the one after the last found, else it is searched for.
  const parse::RegistryEntry* lookup(std::uint32_t offset) {
    const std::size_t n = doc_.registry_keys.size();
    if (next_slot_ < n && doc_.registry_keys[next_slot_] == offset) {
      const std::size_t slot = next_slot_;
      next_slot_ = support::eytzinger_next(n, slot);
      return &doc_.registry_values[slot];
    }
    return doc_.lookup(offset);
  }

  void close_container() {
    before_block();
    out_.append("</div>");
    --containers_open_;
    block_gap_ = true;
    paragraph_ = false;
  }

  const parse::ParsedDocument& doc_;
  std::string_view text_;
  std::size_t next_slot_;  // Eytzinger slot of the next registry key in order
  std::size_t containers_open_ = 0;
  unsigned warichu_open_ = 0;  // inline warichu spans open in the paragraph
  std::string& out_;
  bool paragraph_ = false;
  bool block_gap_ = false;
};

}  // namespace

void render_html(const parse::ParsedDocument& doc, std::string& out) { HtmlWriter(doc, out).run(); }

std::string render_html(const parse::ParsedDocument& doc) {
  std::string out;
  render_html(doc, out);
  return out;
}

}  // namespace kirune::render
