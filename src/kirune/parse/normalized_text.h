#pragma once
// The normalized-text writer and the sentinel registry. Phase 3's tokens come
// in one at a time, in emission order; plain text is copied, each construct
// becomes one sentinel code point whose offset the registry maps to what it
// stands for, and every construct's source span goes to the source-node list.
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/core/kinds.h"
#include "kirune/core/span.h"
#include "kirune/syntax/nodes.h"

namespace kirune::parse {

// Sentinel code points, three UTF-8 bytes each.
inline constexpr std::string_view kInlineSentinel = "\xEE\x80\x81";          // U+E001
inline constexpr std::string_view kBlockSentinel = "\xEE\x80\x82";           // U+E002
inline constexpr std::string_view kContainerOpenSentinel = "\xEE\x80\x83";   // U+E003
inline constexpr std::string_view kContainerCloseSentinel = "\xEE\x80\x84";  // U+E004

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
  syntax::NodeRef node;                                         // tags 0 and 1

  static RegistryEntry unfilled() { return RegistryEntry{}; }
  bool is_unfilled() const { return tag == EntryTag::Unfilled; }
  static RegistryEntry of_node(EntryTag tag, syntax::NodeRef node) {
    return RegistryEntry{tag, core::ContainerKind::Indent, 0, node};
  }
  static RegistryEntry of_container(EntryTag tag, core::ContainerKind kind, std::uint8_t amount) {
    return RegistryEntry{tag, kind, amount, {}};
  }
};

// The sentinel's last UTF-8 byte (0x81..0x84) that matches an entry tag.
constexpr std::uint8_t sentinel_byte_for(EntryTag tag) {
  return static_cast<std::uint8_t>(0x81 + static_cast<std::uint8_t>(tag));
}

struct SourceNode {
  RegistryEntry entry;
  core::Span span;  // the construct in the sanitized text
};

// What the classify walk emits.
enum class TokenTag : std::uint8_t {
  // 0..16: a node of that NodeKind
  TextRun = 17,
  ContainerOpen = 19,
  ContainerClose = 20,
  LineFeed = 21,
};

struct Token {
  std::uint8_t tag = 0;
  syntax::NodeRef node;                                         // node tokens
  core::ContainerKind container = core::ContainerKind::Indent;  // container tokens
  std::uint8_t amount = 0;
  core::Span span;

  static Token text_run(core::Span s) { return Token{static_cast<std::uint8_t>(TokenTag::TextRun), {}, {}, 0, s}; }
  static Token line_feed(std::uint32_t p) {
    return Token{static_cast<std::uint8_t>(TokenTag::LineFeed), {}, {}, 0, {p, p + 1}};
  }
  static Token of_node(syntax::NodeRef n, core::Span s) {
    return Token{static_cast<std::uint8_t>(n.kind), n, {}, 0, s};
  }
  static Token of_container(TokenTag tag, core::ContainerKind k, std::uint8_t amount, core::Span s) {
    return Token{static_cast<std::uint8_t>(tag), {}, k, amount, s};
  }
};

struct Recycled;  // document.h

// The Phase 3 products, before the registry is laid out.
struct WriterOutput {
  std::pmr::string normalized;
  std::vector<std::uint32_t> registry_keys;     // Eytzinger order
  std::vector<RegistryEntry> registry_values;   // parallel to the keys
  std::pmr::vector<SourceNode> source_nodes;
};

class NormalizedWriter {
 public:
  NormalizedWriter(std::string_view sanitized, std::pmr::memory_resource* arena);

  void write_token(const Token& token);

  // Lays the registry out in Eytzinger order and hands the products over;
  // the registry arrays are written into `recycled`'s when it is given.
  WriterOutput finish(Recycled* recycled = nullptr);

 private:
  void record(EntryTag tag, const RegistryEntry& entry, core::Span span);
  std::uint32_t position() const;

  std::string_view sanitized_;
  std::pmr::string out_;
  std::pmr::vector<std::uint32_t> keys_;  // text order, until `finish`
  std::pmr::vector<RegistryEntry> entries_;
  std::pmr::vector<SourceNode> nodes_;
};

}  // namespace kirune::parse
