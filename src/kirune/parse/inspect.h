#pragma once
// A finished parse read for tools that show a text: its blocks
// of lines whose marks pair up, and the construct at an offset written out.
// Reads source nodes only, never the annotation text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/parse/document.h"
#include "kirune/types.h"

namespace kirune::parse {

// The first `count` characters of `text`.
std::string first_characters(std::string_view text, std::size_t count);

// The blocks whose marks pair up (match_blocks), by their openers' order.
std::vector<Block> find_blocks(const ParsedDocument& doc);

// The innermost construct whose span holds `offset` (start <= offset < end).
std::optional<Construct> construct_at(const ParsedDocument& doc, std::uint32_t offset);

}  // namespace kirune::parse
