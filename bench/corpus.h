#pragma once
// Generated inputs for the benchmarks: realistic notation text and the
// adversarial shapes that would expose a step worse than linear.
#include <cstddef>
#include <string>
#include <string_view>

namespace kirune::bench {

// Japanese prose of realistic density: a ruby every ~60 characters, a ｜ every
// ~500, an annotation every ~2,000, dialogue in 「」, a paragraph every ~200
// characters. Deterministic for a given size.
std::string realistic_text(std::size_t bytes);

// The same prose from the same random draws, marked up as Markdown (emphasis
// for rubies and annotations, headings, blank lines between paragraphs).
std::string realistic_markdown(std::size_t bytes);

// Lines of `depth` nested `open`, one character, `depth` nested `close`,
// repeated to at least `bytes`.
std::string nested(std::string_view open, std::string_view close, std::size_t depth, std::size_t bytes);

// Realistic text of about `bytes` with `count` emphasis annotations spread
// through it, each quoting a distinct target that occurs nowhere before it.
std::string absent_targets(std::size_t bytes, std::size_t count);

// `bytes` (rounded down to whole marks) of one repeated mark sequence.
std::string repeated(std::string_view unit, std::size_t bytes);

}  // namespace kirune::bench
