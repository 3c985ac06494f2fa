#pragma once
// Multi-pattern automaton: a byte trie of the patterns with failure links and
// dictionary (output) links. Two searches:
//  - longest_prefix: anchored at the text's first byte, leftmost-longest, the
//    number of the longest pattern that is a prefix of the text;
//  - first_occurrences: one unanchored pass over a text reporting where each
//    pattern first ends (every match counts, overlapping or not).
// Immutable after construction; any number of threads may search at once.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kirune::scan {

class Automaton {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  static constexpr std::uint64_t kAbsent = ~std::uint64_t{0};

  explicit Automaton(std::span<const std::string_view> patterns);

  std::size_t pattern_count() const { return pattern_count_; }

  // Pattern number of the longest pattern that is a prefix of `text`, or -1.
  int longest_prefix(std::string_view text) const;

  // For each pattern, the end offset of its first occurrence in `text`, or
  // kAbsent. One pass; each pattern is reported once, so the work is linear
  // in the text plus the patterns however often they recur.
  std::vector<std::uint64_t> first_occurrences(std::string_view text) const;

 private:
  // Nodes are numbered breadth first, the children of each node next to one
  // another in byte order: a node's edges are the bytes of its children, and
  // the failure links are set in one pass over the nodes in order.
  struct Node {
    std::uint32_t first_child = 0;
    std::uint32_t fail = 0;
    std::uint32_t dict = kNone;  // nearest proper suffix that ends a pattern
    std::uint16_t child_count = 0;
    std::uint8_t byte = 0;       // the byte on the edge into the node
    bool ends = false;           // a pattern ends here: pattern_of_ names it
  };

  std::uint32_t child(std::uint32_t node, std::uint8_t byte) const;

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> pattern_of_;  // per node: the pattern ending there (the first given), or kNone
  std::uint32_t root_next_[256];  // dense goto of the root: kNone = stay at root
  bool in_pattern_[256] = {};     // whether the byte occurs in any pattern
  bool root_set_usable_ = false;  // at most seven bytes leave the root: root_set_ holds them
  std::uint8_t root_set_[7] = {};
  // When every pattern led by a byte of E0..EF begins with two whole
  // three-byte characters, a match can start at such a byte only if the byte
  // three on is the lead byte of a pattern's second character: the root
  // loop's mask then asks for both (lead_set_ at the byte, second_set_ three
  // on), and for the other bytes that leave the root (other_set_, if any)
  // alone. Each set holds at most seven bytes, padded with its first.
  bool pair_sets_usable_ = false;
  std::uint8_t lead_set_[7] = {};
  std::uint8_t second_set_[7] = {};
  std::uint8_t other_set_[7] = {};
  // Three-byte characters that start a pattern, one bit each, indexed by the
  // 16 payload bits of the character. Set only when every pattern starts with
  // a three-byte character or a byte that is not UTF-8 lead or trail byte of
  // one; otherwise starts3_usable_ is false and the table goes unread.
  bool starts3_usable_ = false;
  std::vector<std::uint64_t> starts3_;
  std::vector<std::uint32_t> starts3_rank_;  // per word of starts3_: the bits set before it
  std::vector<std::uint32_t> starts3_node_;  // per bit set, in order: the node its character leads to
  std::uint32_t starts3_place(std::uint32_t key) const {
    const std::uint64_t below = starts3_[key >> 6] & ((std::uint64_t{1} << (key & 63)) - 1);
    return starts3_rank_[key >> 6] + bits_set(below);
  }
  // The bits set in x, in a few arithmetic steps (std::popcount calls out
  // when the target lacks a count instruction).
  static std::uint32_t bits_set(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::uint32_t>((x * 0x0101010101010101ull) >> 56);
  }
  // Characters of starts3_ that some pattern follows with anything but a whole
  // three-byte character (or nothing): at such a character the trie is
  // always entered. For the others the character after it is looked up too.
  std::vector<std::uint64_t> enter3_;
  bool any_enter3_ = false;
  // The pairs of three-byte characters that begin a pattern, one bit per
  // hash of the pair's six bytes (a superset: a bit set may belong to
  // another pair, never the other way round). A character of starts3_
  // outside enter3_ whose pair with the next character has no bit set
  // starts no match, and is passed whole like one that starts no pattern.
  std::vector<std::uint64_t> pairs_;
  std::uint32_t pairs_shift_ = 64;
  // `six`: the pair's bytes, the first lowest.
  std::uint64_t pair_bit(std::uint64_t six) const { return (six * 0x9E3779B97F4A7C15ull) >> pairs_shift_; }
  bool pair_may_start(std::uint64_t six) const {
    const std::uint64_t bit = pair_bit(six);
    return (pairs_[bit >> 6] >> (bit & 63)) & 1;
  }
  std::vector<std::uint32_t> duplicate_of_;  // pattern → the pattern that owns its node
  std::size_t pattern_count_ = 0;
  std::size_t distinct_count_ = 0;  // patterns less duplicates: the nodes that end one
};

}  // namespace kirune::scan
