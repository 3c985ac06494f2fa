#pragma once
// What a recogniser sees of a complete frame: its events (the opening
// PairOpen at index 0, the matching PairClose last), each event's partner
// (body index, or kNoPartner), and the sanitized text.
#include <cstdint>
#include <span>
#include <string_view>

#include "kirune/pipeline/lexer/phase1_events.h"

namespace kirune::pipeline::lexer {

inline constexpr std::uint32_t kNoPartner = 0xFFFFFFFFu;

struct Frame {
  std::span<const Event> body;
  std::span<const std::uint32_t> partner;
  std::string_view text;
};

// The classify walk's open text run, which the ruby recogniser may reach into
// for an implicit base.
struct TextRun {
  bool open = false;
  std::uint32_t start = 0;
};

}  // namespace kirune::pipeline::lexer
