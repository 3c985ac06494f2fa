#pragma once
// The words a node stands for, as plain text: what plain-text output, labels,
// metadata and the accent segments of the normalized text read of a node.
#include <cstdint>
#include <string>

#include "kirune/syntax/nodes.h"

namespace kirune::syntax {

enum class RubyForm : std::uint8_t { base, paren };

// The words an inline node stands for: a ruby's base (and its reading in
// （…） with RubyForm::paren), emphasis and vertical-in-horizontal text when
// their target stood right in front, gaiji as their characters or 〓, warichu
// markers as （ and ）; nothing for the other kinds.
void append_plain(const NodeRef& node, RubyForm ruby, std::string& out);

}  // namespace kirune::syntax
