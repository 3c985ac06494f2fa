#pragma once
// The classify walk: paired events in; the normalized text, sentinel registry and
// source-node list out (through the writer), completing the parse.
#include "kirune/parse/document.h"

namespace kirune::parse::classify {

// With `stream`, the normalized text goes to it as it is written, and the
// document holds neither it nor a registry.
ParsedDocument walk(FrontEndResult&& handoff, NormalizedStream* stream = nullptr);

}  // namespace kirune::parse::classify
