#pragma once
// What the project's own callers may do with a Parser beyond the public
// interface.
#include <string_view>

#include "kirune/kirune.h"

namespace kirune {

struct ParserInternals {
  // Parser::parse for a text already known to be valid UTF-8, without
  // checking it again: the command's input layer validates every text while
  // it decides the encoding, and a second pass would cost as much again.
  // `utf8` must stay alive and unchanged as long as the document is used: a
  // text that sanitizing leaves as it is is read in place, not copied.
  static const Document& parse_checked_utf8(Parser& parser, std::string_view utf8, const ParseOptions& options);
};

}  // namespace kirune
