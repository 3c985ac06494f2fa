#pragma once
// The one exit for broken internal invariants. No input may reach it: every
// problem an input can cause is a Diagnostic value instead.
#include <string_view>

namespace kirune::core {

// Writes `message` and a line feed to stderr, then aborts. Kept in every
// build type; never used as an optimizer hint.
[[noreturn]] void fatal(std::string_view message);

}  // namespace kirune::core
