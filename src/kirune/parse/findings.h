#pragma once
// The findings of a finished parse: the pairing errors, the warnings about
// what the grammar left as it was, each with its place in the source.
#include <string_view>
#include <vector>

#include "kirune/types.h"
#include "kirune/parse/document.h"
#include "kirune/parse/sanitize.h"

namespace kirune::parse {

// In text order (by span start); one pass over the text for the positions.
std::vector<Finding> collect_findings(const ParsedDocument& doc, std::string_view sanitized,
                                      const SourceEdits& edits);

}  // namespace kirune::parse
