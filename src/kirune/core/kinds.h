#pragma once
// The numbered kinds every stage shares. Renderers and the JSON views index
// fixed tables by these values, so a number names the same kind everywhere.
#include <array>
#include <cstdint>
#include <string_view>

#include "kirune/types.h"

namespace kirune::core {

// The node and pair kinds are the public ones (kirune/types.h), so a value
// means the same kind inside the library and to its callers.
using kirune::NodeKind;
using kirune::PairKind;

// The kinds a syntax node can have: all of NodeKind but the two container
// boundaries, which only the node list writes (for the container entries of
// the source nodes).
inline constexpr std::size_t kNodeKindCount = 17;
static_assert(static_cast<std::size_t>(NodeKind::container) == kNodeKindCount - 1);
static_assert(static_cast<std::size_t>(NodeKind::container_open) == kNodeKindCount);
static_assert(static_cast<std::size_t>(NodeKind::container_close) == kNodeKindCount + 1);

// Wire names of the node list, indexed by NodeKind.
inline constexpr std::array<std::string_view, 19> kNodeWireNames = {
    "ruby",         "bouten",         "tateChuYoko", "gaiji",     "indent",
    "alignEnd",     "warichu",        "keigakomi",   "pageBreak", "sectionBreak",
    "heading",      "headingHint",    "sashie",      "kaeriten",  "annotation",
    "doubleRuby",   "container",      "containerOpen", "containerClose",
};
static_assert(static_cast<std::size_t>(NodeKind::container_close) + 1 == kNodeWireNames.size());

constexpr std::string_view wire_name(NodeKind kind) {
  return kNodeWireNames[static_cast<std::size_t>(kind)];
}

// Wire names of the pair list, indexed by PairKind.
inline constexpr std::array<std::string_view, 5> kPairWireNames = {
    "bracket", "ruby", "doubleRuby", "tortoise", "quote"};
static_assert(static_cast<std::size_t>(PairKind::quote) + 1 == kPairWireNames.size());

constexpr std::string_view wire_name(PairKind kind) {
  return kPairWireNames[static_cast<std::size_t>(kind)];
}

enum class ContainerKind : std::uint8_t {
  Indent = 0,
  Warichu = 1,
  Keigakomi = 2,
  AlignEnd = 3,
};

// The marks the event builder reports; the values are the declaration order.
enum class TriggerKind : std::uint8_t {
  Bar = 0,              // ｜
  RubyOpen = 1,         // 《
  RubyClose = 2,        // 》
  DoubleRubyOpen = 3,   // 《《
  DoubleRubyClose = 4,  // 》》
  BracketOpen = 5,      // ［
  BracketClose = 6,     // ］
  Hash = 7,             // ＃
  RefMark = 8,          // ※
  TortoiseOpen = 9,     // 〔
  TortoiseClose = 10,   // 〕
  QuoteOpen = 11,       // 「
  QuoteClose = 12,      // 」
};

}  // namespace kirune::core
