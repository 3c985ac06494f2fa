#pragma once
// One dispatch from an output format to its writer, shared by the public
// Document, the command and the Python module.
#include <string>

#include "kirune/types.h"
#include "kirune/parse/document.h"

namespace kirune::render {

// Writes `format` of `doc` into `out`, which is cleared first and keeps its
// capacity.
void render_format(const parse::ParsedDocument& doc, Format format, std::string& out);

}  // namespace kirune::render
