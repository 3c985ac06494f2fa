#pragma once
// The words a node stands for, as plain text: what plain-text output, labels,
// metadata and the accent segments of the normalized text read of a node.
#include <cstdint>
#include <string>

#include "kirune/types.h"
#include "kirune/syntax/nodes.h"

namespace kirune::syntax {

// How a ruby is written is the public RubyText (kirune/types.h).
using kirune::RubyText;

// The words an inline node stands for: a ruby's base (and its reading in
// （…） with RubyText::paren), emphasis and vertical-in-horizontal text when
// their target stood right in front, gaiji as their characters or 〓, warichu
// markers as （ and ）; nothing for the other kinds.
void append_plain(const NodeRef& node, RubyText ruby, std::string& out);

}  // namespace kirune::syntax
