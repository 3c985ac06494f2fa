#pragma once
// The classify walk: paired events in; the normalized text, sentinel registry and
// source-node list out (through the writer), completing the parse.
#include "kirune/parse/document.h"

namespace kirune::parse::classify {

ParsedDocument walk(FrontEndResult&& handoff);

}  // namespace kirune::parse::classify
