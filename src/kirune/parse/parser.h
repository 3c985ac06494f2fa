#pragma once
// The pipeline driver: the one entry through which a source becomes a parsed
// document. Sanitize, copy into the arena, hold to the 4 GiB cap, build events,
// pair brackets, then hand everything to the classify stage.
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <vector>

#include "kirune/parse/document.h"

namespace kirune::parse {

inline constexpr std::uint64_t kMaxSanitizedLength = 0xFFFFFFFFull;

// Stops the process with the cap message when `length` exceeds 32 bits.
void enforce_length_cap(std::uint64_t length);

// Steps 1–5: sanitize, arena copy, cap, events, pairing. A sanitized text
// over `cap` gives nullopt (its length in *sanitized_length when asked).
std::optional<FrontEndResult> try_front_end(const ParseInput& input, std::uint64_t cap,
                                            std::uint64_t* sanitized_length);

// As try_front_end with the 4 GiB cap; an oversized text stops the process with
// the cap message.
FrontEndResult run_front_end(const ParseInput& input);

// The whole run; nullopt when the sanitized text exceeds `cap`. Callers that
// take text from outside (the Python module) answer that with an error value.
std::optional<ParsedDocument> try_run_pipeline(const ParseInput& input, std::uint64_t cap = kMaxSanitizedLength);

// The whole run; an oversized text stops the process with the cap message.
ParsedDocument run_pipeline(const ParseInput& input);

}  // namespace kirune::parse
