#pragma once
// The recognisers the classify walk calls on a complete frame. Each answers
// with what it built or with nothing, in which case the walk replays the
// frame as text.
#include <cstdint>
#include <optional>

#include "kirune/pipeline/borrowed.h"
#include "kirune/pipeline/lexer/annotation.h"
#include "kirune/pipeline/lexer/gaiji.h"
#include "kirune/pipeline/lexer/frame.h"
#include "kirune/syntax/alloc.h"

namespace kirune::pipeline::lexer {

// 《…》 with the base before it, and 《《…》》.
std::optional<Token> recognize_ruby(const Frame& frame, TextRun run, const syntax::ParseContext& ctx);
std::optional<Token> recognize_double_ruby(const Frame& frame, const syntax::ParseContext& ctx);

}  // namespace kirune::pipeline::lexer
