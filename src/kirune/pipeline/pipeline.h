#pragma once
// The pipeline driver: the one entry through which a source becomes a parsed
// document. Sanitize, copy into the arena, hold to the u32 cap, build events,
// pair brackets, then hand everything to the classify stage.
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "kirune/pipeline/document.h"

namespace kirune::pipeline {

inline constexpr std::uint64_t kMaxSanitizedLength = 0xFFFFFFFFull;

// Stops the process with the cap message when `length` exceeds u32.
void enforce_length_cap(std::uint64_t length);

// Steps 1–5: sanitize, arena copy, cap, events, pairing.
PhaseHandoff run_front_end(const LexerInput& input);

// The whole run.
ParsedDocument run_pipeline(const LexerInput& input);

}  // namespace kirune::pipeline
