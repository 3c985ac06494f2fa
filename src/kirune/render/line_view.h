#pragma once
// The line view the reading outputs walk (parse/lines.h), under the names
// render/ uses. It lives in parse/, below both the heading record and the
// reading outputs.
#include "kirune/parse/lines.h"
#include "kirune/scan/lines.h"

namespace kirune::render {
using parse::append_plain;
using scan::is_white_space_only;
using parse::kNoOffset;
using parse::LineCursor;
using parse::LineItem;
}  // namespace kirune::render
