#pragma once
// Generated inputs for the benchmarks: realistic notation text and the
// adversarial shapes that would expose a step worse than linear.
#include <cstddef>
#include <string>

namespace kirune::bench {

// Japanese prose of realistic density: a ruby every ~60 characters, a ｜ every
// ~500, an annotation every ~2,000, dialogue in 「」, a paragraph every ~200
// characters. Deterministic for a given size.
std::string realistic_text(std::size_t bytes);

// `bytes` (rounded down to whole marks) of one repeated mark sequence.
std::string repeated(std::string_view unit, std::size_t bytes);

}  // namespace kirune::bench
