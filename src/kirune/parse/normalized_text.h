#pragma once
// The normalized-text writer and the sentinel registry. The classify walk's
// tokens come in one at a time, in emission order; plain text is copied, each construct
// becomes one sentinel code point whose offset the registry maps to what it
// stands for, and every construct's source span goes to the source-node list.
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/core/kinds.h"
#include "kirune/core/span.h"
#include "kirune/parse/accent.h"
#include "kirune/parse/pairing.h"
#include "kirune/syntax/nodes.h"

namespace kirune::parse {

// What a sentinel stands for; the tag picks the sentinel: U+E001 for an
// inline node up to U+E004 for a container close.
enum class EntryTag : std::uint8_t {
  InlineNode = 0,
  BlockLeaf = 1,
  ContainerOpen = 2,
  ContainerClose = 3,
  Unfilled = 4,  // only while the registry is being built
};

struct RegistryEntry {
  EntryTag tag = EntryTag::Unfilled;
  core::ContainerKind container = core::ContainerKind::Indent;  // tags 2 and 3
  std::uint8_t amount = 0;                                      // tags 2 and 3
  // A block opener that closes the open block it replaces first (tag 2, or a
  // block form of the wider vocabulary): ParseOptions::replacing_blocks.
  bool replaces = false;
  syntax::NodeRef node;                                         // tags 0 and 1

  static RegistryEntry unfilled() { return RegistryEntry{}; }
  bool is_unfilled() const { return tag == EntryTag::Unfilled; }
  static RegistryEntry of_node(EntryTag tag, syntax::NodeRef node) {
    return RegistryEntry{tag, core::ContainerKind::Indent, 0, false, node};
  }
  static RegistryEntry of_container(EntryTag tag, core::ContainerKind kind, std::uint8_t amount) {
    return RegistryEntry{tag, kind, amount, false, {}};
  }
};

// The last UTF-8 byte (0x81..0x84) of the sentinel that matches an entry tag.
constexpr std::uint8_t sentinel_byte_for(EntryTag tag) {
  return static_cast<std::uint8_t>(0x81 + static_cast<std::uint8_t>(tag));
}

struct SourceNode {
  RegistryEntry entry;
  core::Span span;  // the construct in the sanitized text
};

// What the classify walk emits.
enum class TokenKind : std::uint8_t {
  TextRun = 0,         // the span's bytes, copied
  LineFeed = 1,        // one LF
  Node = 2,            // a construct: `node`
  ContainerOpen = 3,   // a container boundary: `container`, and `amount` for an open
  ContainerClose = 4,
};

struct Token {
  syntax::NodeRef node;
  core::Span span;
  TokenKind kind = TokenKind::TextRun;
  core::ContainerKind container = core::ContainerKind::Indent;
  std::uint8_t amount = 0;
  bool replaces = false;  // RegistryEntry::replaces

  static Token text_run(core::Span s) { return Token{{}, s, TokenKind::TextRun, {}, 0, false}; }
  static Token line_feed(std::uint32_t p) { return Token{{}, {p, p + 1}, TokenKind::LineFeed, {}, 0, false}; }
  static Token of_node(syntax::NodeRef n, core::Span s) { return Token{n, s, TokenKind::Node, {}, 0, false}; }
  static Token of_container(TokenKind kind, core::ContainerKind k, std::uint8_t amount, core::Span s) {
    return Token{{}, s, kind, k, amount, false};
  }
};

struct Recycled;  // document.h

// The walk's products, before the registry is laid out.
struct WriterOutput {
  std::pmr::string normalized;
  std::vector<std::uint32_t> registry_keys;     // Eytzinger order
  std::vector<RegistryEntry> registry_values;   // parallel to the keys
  std::pmr::vector<SourceNode> source_nodes;
  std::pmr::vector<AccentSegment> accent_segments;  // text order
};

// Takes the normalized text while the walk writes it, for a writer that
// needs it only once and in order (the HTML fragment), so that it is never
// held whole. Each piece ends just before a run of line feeds, so a line feed
// in a piece has the byte after it in the piece too; the last piece ends the
// text.
class NormalizedStream {
 public:
  // About how many bytes to gather before a piece is handed on.
  virtual std::size_t piece_size() const = 0;
  // `text` starts at offset `base` of the whole normalized text; `keys` are
  // the offsets of its sentinels in text order, `nodes` what each stands for.
  virtual void take(std::string_view text, std::uint64_t base, std::span<const std::uint32_t> keys,
                    std::span<const SourceNode> nodes, bool last) = 0;

 protected:
  ~NormalizedStream() = default;
};

class NormalizedWriter {
 public:
  // `bracket_pairs`: the text's pair count, from which the registry and
  // source-node lists are sized. With `stream`, the text goes to it in
  // pieces and `finish` hands over neither text nor registry.
  NormalizedWriter(std::string_view sanitized, std::pmr::memory_resource* arena, std::size_t bracket_pairs,
                   NormalizedStream* stream = nullptr);

  // The text's bracket pairs, of which the 〔…〕 pairs whose brackets are both
  // copied into the normalized text and that hold Latin text become accent
  // segments. Before the first token.
  void find_accent_segments(std::span<const PairLink> links);

  void write_token(const Token& token) {
    append_token(token);
    if (stream_ != nullptr && out_.size() >= next_piece_) hand_on(false);
  }

  // Lays the registry out in Eytzinger order and hands the products over;
  // the registry arrays are written into `recycled`'s when it is given.
  WriterOutput finish(Recycled* recycled = nullptr);

 private:
  void append_token(const Token& token);
  void record(EntryTag tag, const RegistryEntry& entry, core::Span span);
  std::uint32_t position() const;
  void hand_on(bool last);
  void track_run(core::Span run, std::uint32_t at);
  void track_token(const Token& token);

  std::string_view sanitized_;
  std::pmr::string out_;
  std::pmr::vector<std::uint32_t> keys_;  // text order, until `finish`
  std::pmr::vector<SourceNode> nodes_;
  // Streaming: `out_` holds the text from offset `base_` on, and `keys_`
  // and `nodes_` its sentinels; no piece can end in `out_` before
  // `searched_`; a piece is tried once `out_` reaches `next_piece_`.
  NormalizedStream* stream_ = nullptr;
  std::uint64_t base_ = 0;
  std::size_t searched_ = 0;
  std::size_t next_piece_ = 0;
  // Accent segments: the 〔 and 〕 of the tortoise pairs in text order, the
  // next one not passed yet, and the opener copied last whose segment may
  // still hold Latin text.
  struct TortoiseBracket {
    std::uint32_t at = 0;
    std::uint32_t opener = 0;  // the pair's 〔, in the sanitized text
  };
  std::pmr::vector<TortoiseBracket> tortoise_;
  std::size_t next_tortoise_ = 0;
  bool segment_open_ = false;
  std::uint32_t segment_opener_ = 0;  // in the sanitized text
  std::uint32_t segment_start_ = 0;   // in the normalized text
  LatinText segment_words_;
  std::string node_words_;
  std::pmr::vector<AccentSegment> segments_;
};

}  // namespace kirune::parse
