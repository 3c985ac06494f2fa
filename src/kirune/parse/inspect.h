#pragma once
// A finished parse read for tools that show a text: its headings, its blocks
// of lines whose marks pair up, and the construct at an offset written out.
// Reads source nodes only, never the annotation text.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kirune/parse/document.h"
#include "kirune/types.h"

namespace kirune::parse {

// The headings in text order; a label reads the words between a heading's
// marks (rubies give their bases, gaiji their characters, other constructs
// nothing), at most 100 characters of them. Linear in the nodes and the
// labels' text.
std::vector<Heading> find_headings(const ParsedDocument& doc, std::string_view sanitized);

// The blocks whose marks pair up (match_blocks), by their openers' order.
std::vector<Block> find_blocks(const ParsedDocument& doc);

// The innermost construct whose span holds `offset` (start <= offset < end).
std::optional<Construct> construct_at(const ParsedDocument& doc, std::uint32_t offset);

}  // namespace kirune::parse
