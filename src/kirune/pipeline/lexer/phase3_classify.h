#pragma once
// Phase 3: paired events in; the normalized text, sentinel registry and
// source-node list out (through the writer), completing the parse.
#include "kirune/pipeline/document.h"

namespace kirune::pipeline::lexer {

ParsedDocument classify(PhaseHandoff&& handoff);

}  // namespace kirune::pipeline::lexer
