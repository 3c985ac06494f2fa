#pragma once
// What a recogniser sees of a complete frame: its events (the opening
// PairOpen at index 0, the matching PairClose last), each event's partner
// (body index, or kNoPartner), and the sanitized text.
#include <cstdint>
#include <span>
#include <string_view>

#include "kirune/parse/events.h"

namespace kirune::parse::classify {

inline constexpr std::uint32_t kNoPartner = 0xFFFFFFFFu;

struct Frame {
  std::span<const Event> body;
  std::span<const std::uint32_t> partner;
  std::string_view text;
};

// The classify walk's open text run, which the ruby recogniser may reach into
// for its base, and the last ｜ the walk passed inside it. Keeping the bar as
// the walk goes makes finding it O(1): a long line of rejected rubies never
// searches the same bytes twice.
struct TextRun {
  bool open = false;
  std::uint32_t start = 0;
  bool has_bar = false;
  std::uint32_t last_bar = 0;
  // The last 〔…〕 read as text in the run (markup in brackets): where its 〔
  // starts and its 〕 ends, for a reading right after it.
  bool has_bracket = false;
  std::uint32_t bracket_open = 0;
  std::uint32_t bracket_end = 0;
  // Where the base ends when an annotation stands between it and the 《
  // (ruby across notes); 0: at the 《.
  std::uint32_t base_end = 0;
};

}  // namespace kirune::parse::classify
