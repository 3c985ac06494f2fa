#pragma once
// The numbered kinds every stage shares. Renderers and the JSON views index
// fixed tables by these values, so a number names the same kind everywhere.
#include <array>
#include <cstdint>
#include <string_view>

namespace kirune::core {

enum class NodeKind : std::uint8_t {
  Ruby = 0,
  Bouten = 1,
  TateChuYoko = 2,
  Gaiji = 3,
  Indent = 4,
  AlignEnd = 5,
  Warichu = 6,
  Keigakomi = 7,
  PageBreak = 8,
  SectionBreak = 9,
  Heading = 10,
  HeadingHint = 11,
  Sashie = 12,
  Kaeriten = 13,
  Annotation = 14,
  DoubleRuby = 15,
  Container = 16,
};
inline constexpr std::size_t kNodeKindCount = 17;

// Wire names of the node list: the seventeen node kinds, then the two
// container boundaries at positions 17 and 18.
inline constexpr std::array<std::string_view, 19> kNodeWireNames = {
    "ruby",         "bouten",         "tateChuYoko", "gaiji",     "indent",
    "alignEnd",     "warichu",        "keigakomi",   "pageBreak", "sectionBreak",
    "heading",      "headingHint",    "sashie",      "kaeriten",  "annotation",
    "doubleRuby",   "container",      "containerOpen", "containerClose",
};
inline constexpr std::size_t kContainerOpenWireIndex = 17;
inline constexpr std::size_t kContainerCloseWireIndex = 18;

constexpr std::string_view wire_name(NodeKind kind) {
  return kNodeWireNames[static_cast<std::size_t>(kind)];
}

enum class PairKind : std::uint8_t {
  Bracket = 0,     // ［ ］
  Ruby = 1,        // 《 》
  DoubleRuby = 2,  // 《《 》》
  Tortoise = 3,    // 〔 〕
  Quote = 4,       // 「 」
};
inline constexpr std::array<std::string_view, 5> kPairWireNames = {
    "bracket", "ruby", "doubleRuby", "tortoise", "quote"};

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
