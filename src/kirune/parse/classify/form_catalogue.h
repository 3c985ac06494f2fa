#pragma once
// Every annotation form the reader knows, written out for people: the
// grammar's forms and the wider vocabulary's rows, with each choice slot
// (emphasis style, heading level, heading style) spelt out. Nothing parses
// with this list; it is what an editor offers after ［＃.
#include <vector>

#include "kirune/types.h"

namespace kirune::parse::classify {

// See kirune::annotation_forms(). Made on each call (a few hundred forms).
std::vector<AnnotationForm> form_catalogue();

}  // namespace kirune::parse::classify
