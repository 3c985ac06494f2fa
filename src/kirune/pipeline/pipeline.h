#pragma once
// The pipeline driver: the one entry through which a source becomes a parsed
// document. Sanitize, copy into the arena, hold to the u32 cap, build events,
// pair brackets, then hand everything to the classify stage.
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "kirune/pipeline/lexer/pairing.h"
#include "kirune/pipeline/lexer/phase1_events.h"
#include "kirune/spec/diagnostic.h"

namespace kirune::pipeline {

// What the caller supplies: its UTF-8 text (unchanged, valid UTF-8) and the
// arena that everything outliving the call is placed in.
struct LexerInput {
  std::string_view source;
  std::pmr::memory_resource* arena = nullptr;
};

// Everything the classify stage receives. Diagnostics so far: Phase 0's,
// then the pairing pass's.
struct PhaseHandoff {
  std::vector<spec::Diagnostic> diagnostics;
  std::pmr::memory_resource* arena = nullptr;
  std::string_view sanitized;  // arena copy
  lexer::EventList events;     // paired events, in the arena
  lexer::PairLinks pair_links; // in the arena
};

// The result of one run. Arena-backed fields live as long as the arena.
struct ParsedDocument {
  std::vector<spec::Diagnostic> diagnostics;
  lexer::PairLinks pair_links;
};

inline constexpr std::uint64_t kMaxSanitizedLength = 0xFFFFFFFFull;

// Stops the process with the cap message when `length` exceeds u32.
void enforce_length_cap(std::uint64_t length);

// Steps 1–5: sanitize, arena copy, cap, events, pairing.
PhaseHandoff run_front_end(const LexerInput& input);

// The whole run.
ParsedDocument run_pipeline(const LexerInput& input);

}  // namespace kirune::pipeline
