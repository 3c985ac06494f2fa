#pragma once
// The findings of a finished parse: the pairing errors, the warnings about
// what the grammar left as it was, each with its place in the source.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "kirune/types.h"
#include "kirune/parse/document.h"
#include "kirune/parse/sanitize.h"

namespace kirune::parse {

// Hands each finding to `each` in text order (by span start), made as it
// is handed over: what is held meanwhile is a 12-byte reference per finding.
// One pass over the text for the positions. With the wider vocabulary, the
// annotations of the symbol-explanation block are no findings unless
// `keep_notes`.
void for_each_finding(const ParsedDocument& doc, const std::function<void(const Finding&)>& each,
                      bool keep_notes = false);

// What matching the blocks of lines finds, by source node index: an opener
// and its closer, a closer without an opener, an opener never closed. A
// block is a container (indent, align-end, keigakomi, warichu) or a block
// form of the wider vocabulary.
struct BlockEvents {
  std::function<void(std::uint32_t open, std::uint32_t close)> pair;
  std::function<void(std::uint32_t close)> unopened;
  std::function<void(std::uint32_t open)> unclosed;
  // An opener that replaced the open block `open` of its family
  // (RegistryEntry::replaces); the block is paired with it too.
  std::function<void(std::uint32_t open, std::uint32_t by)> replaced;
};
void match_blocks(const ParsedDocument& doc, const BlockEvents& events);

// The same, gathered.
std::vector<Finding> collect_findings(const ParsedDocument& doc);

}  // namespace kirune::parse
