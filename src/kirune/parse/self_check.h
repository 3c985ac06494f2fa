#pragma once
// Self-check of a finished parse, for tests and fuzzing only: it never runs
// in a normal parse and adds nothing to a parse's own diagnostics.
//
// Checks, each reported with its internal code:
//  - registry keys strictly increase in text order ("registry_out_of_order");
//  - each key is the offset of a sentinel whose code point matches its entry's
//    tag, and a block or container sentinel stands between LF LF pairs
//    ("registry_position_mismatch");
//  - every sentinel in the normalized text has its entry
//    ("unregistered_sentinel");
//  - every ［＃…］ that the walk must have recognised (a complete pair at the
//    top level, outside any other pair and after no unclosed bracket) became
//    a construct ("residual_annotation_marker");
//  - the two ends of a wrapped quoted target meet ("unpaired_target_mark");
//  - a block opener replaces an open block exactly when the innermost block
//    open before it (an opener pushes, any close ends the innermost) is of
//    its own family, indent or end-aligned, in a lenient reading with
//    replacing_blocks, and nothing else replaces ("misplaced_replacement").
#include <string_view>
#include <vector>

#include "kirune/parse/document.h"
#include "kirune/core/diagnostic.h"

namespace kirune::parse {

std::vector<core::Diagnostic> self_check(const ParsedDocument& doc);

}  // namespace kirune::parse
