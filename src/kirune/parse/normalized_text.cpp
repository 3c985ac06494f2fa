// Normalized text writer. Tokens in, in emission order; normalized text,
// registry and source nodes out. Never looks back at earlier tokens.
#include "kirune/parse/normalized_text.h"

#include <algorithm>

#include "kirune/parse/document.h"
#include "kirune/core/fatal.h"
#include "kirune/support/eytzinger_map.h"

namespace kirune::parse {

NormalizedWriter::NormalizedWriter(std::string_view sanitized, std::pmr::memory_resource* arena,
                                   std::size_t bracket_pairs)
    : sanitized_(sanitized), out_(arena), keys_(arena), nodes_(arena) {
  // A construct's sentinel form is never longer than its source, so the text
  // rarely outgrows its first buffer.
  out_.reserve(sanitized.size());
  // Constructs are bracketed (rubies, annotations, gaiji), so the pair count
  // bounds them in practice; one per 64 bytes caps the guess on texts of
  // brackets alone. The lists grow if a text has more.
  const std::size_t expected = std::min(sanitized.size() / 64, bracket_pairs);
  keys_.reserve(expected);
  nodes_.reserve(expected);
}

std::uint32_t NormalizedWriter::position() const {
  if (out_.size() > 0xFFFFFFFFu) core::fatal("normalized fits u32 per Phase 0 cap");
  return static_cast<std::uint32_t>(out_.size());
}

void NormalizedWriter::record(EntryTag tag, const RegistryEntry& entry, core::Span span) {
  const bool block = tag != EntryTag::InlineNode;
  if (block) out_.append("\n\n");
  keys_.push_back(position());
  nodes_.push_back(SourceNode{entry, span});
  out_.push_back('\xEE');
  out_.push_back('\x80');
  out_.push_back(static_cast<char>(sentinel_byte_for(tag)));
  if (block) out_.append("\n\n");
}

void NormalizedWriter::write_token(const Token& token) {
  switch (token.kind) {
    case TokenKind::TextRun: {
      const core::Span s = token.span;
      out_.append(s.resolve(sanitized_));
      return;
    }
    case TokenKind::LineFeed:
      out_.push_back('\n');
      return;
    case TokenKind::Node: {
      const EntryTag tag = token.node.is_block() ? EntryTag::BlockLeaf : EntryTag::InlineNode;
      record(tag, RegistryEntry::of_node(tag, token.node), token.span);
      return;
    }
    case TokenKind::ContainerOpen:
      record(EntryTag::ContainerOpen,
             RegistryEntry::of_container(EntryTag::ContainerOpen, token.container, token.amount),
             token.span);
      return;
    case TokenKind::ContainerClose:
      record(EntryTag::ContainerClose,
             RegistryEntry::of_container(EntryTag::ContainerClose, token.container, token.amount),
             token.span);
      return;
  }
}

WriterOutput NormalizedWriter::finish(Recycled* recycled) {
  support::EytzingerMap<RegistryEntry> map;
  if (recycled != nullptr) {
    map.keys = std::move(recycled->registry_keys);
    map.values = std::move(recycled->registry_values);
  }
  // Each key's entry is its source node's: the registry is built from them.
  support::build_eytzinger_map<RegistryEntry>(
      keys_, nodes_.size(), [this](std::size_t i) { return nodes_[i].entry; }, map);
  return WriterOutput{std::move(out_), std::move(map.keys), std::move(map.values),
                      std::move(nodes_)};
}

}  // namespace kirune::parse
