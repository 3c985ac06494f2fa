// Recognisers whose grammars are not built yet: each recognises nothing, so
// the classify walk replays their frames as text. Each moves to its own
// module when its grammar lands.
#include "kirune/pipeline/lexer/recognizers.h"

namespace kirune::pipeline::lexer {

std::optional<Token> recognize_ruby(const Frame&, TextRun, const syntax::ParseContext&) {
  return std::nullopt;
}

std::optional<Token> recognize_double_ruby(const Frame&, const syntax::ParseContext&) {
  return std::nullopt;
}

}  // namespace kirune::pipeline::lexer
