#include "kirune/scan/automaton.h"

#include <algorithm>

namespace kirune::scan {

namespace {

// The 16 payload bits of a three-byte UTF-8 character.
inline std::uint32_t payload3(unsigned char b0, unsigned char b1, unsigned char b2) {
  return (std::uint32_t{b0 & 0x0Fu} << 12) | (std::uint32_t{b1 & 0x3Fu} << 6) | std::uint32_t{b2 & 0x3Fu};
}

}  // namespace

Automaton::Automaton(std::span<const std::string_view> patterns) : pattern_count_(patterns.size()) {
  // Build the trie as first-child / next-sibling lists in one flat array (no
  // allocation per node), then lay the edges out per node, sorted by byte.
  // Nodes are numbered in the order they are created.
  struct BuildNode {
    std::uint32_t first_child = kNone;
    std::uint32_t next_sibling = kNone;
    std::uint32_t pattern = kNone;  // the first pattern given that ends here
    std::uint8_t byte = 0;
  };
  std::size_t total = 0;
  for (std::string_view p : patterns) total += p.size();
  std::vector<BuildNode> trie(1);
  trie.reserve(total + 1);
  duplicate_of_.resize(patterns.size());
  for (std::uint32_t p = 0; p < patterns.size(); ++p) {
    std::uint32_t node = 0;
    for (unsigned char b : patterns[p]) {
      in_pattern_[b] = true;
      std::uint32_t x = trie[node].first_child;
      while (x != kNone && trie[x].byte != b) x = trie[x].next_sibling;
      if (x == kNone) {
        x = static_cast<std::uint32_t>(trie.size());
        trie.push_back(BuildNode{kNone, trie[node].first_child, kNone, b});
        trie[node].first_child = x;
      }
      node = x;
    }
    if (trie[node].pattern == kNone) trie[node].pattern = p;
    duplicate_of_[p] = trie[node].pattern;
  }

  const std::size_t n = trie.size();
  nodes_.assign(n, Node{});
  edges_.reserve(n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const auto begin = static_cast<std::uint32_t>(edges_.size());
    for (std::uint32_t x = trie[i].first_child; x != kNone; x = trie[x].next_sibling) {
      edges_.push_back(Edge{trie[x].byte, x});
    }
    std::sort(edges_.begin() + begin, edges_.end(), [](const Edge& a, const Edge& b) { return a.byte < b.byte; });
    nodes_[i].edges_begin = begin;
    nodes_[i].edges_count = static_cast<std::uint32_t>(edges_.size()) - begin;
    nodes_[i].pattern = trie[i].pattern;
  }
  std::fill(std::begin(root_next_), std::end(root_next_), kNone);
  const auto edges_of = [this](std::uint32_t u) {
    return std::span<const Edge>(edges_.data() + nodes_[u].edges_begin, nodes_[u].edges_count);
  };
  for (const Edge& e : edges_of(0)) root_next_[e.byte] = e.child;

  // The first characters of the patterns, when each pattern led by a byte of
  // E0..EF begins with a whole three-byte character and none begins with a
  // trail byte (80..BF): then at the root a three-byte character that starts
  // no pattern can be passed whole, as no match can start inside it.
  starts3_usable_ = true;
  for (std::string_view p : patterns) {
    if (p.empty()) continue;
    const auto b0 = static_cast<unsigned char>(p[0]);
    if ((b0 & 0xC0) == 0x80) starts3_usable_ = false;
    if ((b0 & 0xF0) == 0xE0 &&
        (p.size() < 3 || (static_cast<unsigned char>(p[1]) & 0xC0) != 0x80 ||
         (static_cast<unsigned char>(p[2]) & 0xC0) != 0x80)) {
      starts3_usable_ = false;
    }
  }
  if (starts3_usable_) {
    starts3_.assign(65536 / 64, 0);
    for (std::string_view p : patterns) {
      if (p.empty() || (static_cast<unsigned char>(p[0]) & 0xF0) != 0xE0) continue;
      const std::uint32_t key = payload3(static_cast<unsigned char>(p[0]), static_cast<unsigned char>(p[1]),
                                         static_cast<unsigned char>(p[2]));
      starts3_[key >> 6] |= std::uint64_t{1} << (key & 63);
    }
    // The node each such character leads to, in the order of the bits: the
    // bits before a word give its first place.
    starts3_rank_.resize(starts3_.size());
    std::uint32_t rank = 0;
    for (std::size_t w = 0; w < starts3_.size(); ++w) {
      starts3_rank_[w] = rank;
      rank += bits_set(starts3_[w]);
    }
    starts3_node_.assign(rank, 0);
    for (std::string_view p : patterns) {
      if (p.empty() || (static_cast<unsigned char>(p[0]) & 0xF0) != 0xE0) continue;
      const auto b0 = static_cast<unsigned char>(p[0]);
      const auto b1 = static_cast<unsigned char>(p[1]);
      const auto b2 = static_cast<unsigned char>(p[2]);
      starts3_node_[starts3_place(payload3(b0, b1, b2))] = child(child(root_next_[b0], b1), b2);
    }
  }

  // Failure and dictionary links, breadth first.
  std::vector<std::uint32_t> queue;
  queue.reserve(n);
  for (const Edge& e : edges_of(0)) {
    nodes_[e.child].fail = 0;
    queue.push_back(e.child);
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t u = queue[head];
    for (const Edge& e : edges_of(u)) {
      std::uint32_t f = nodes_[u].fail;
      std::uint32_t target = kNone;
      while (true) {
        target = child(f, e.byte);
        if (target != kNone || f == 0) break;
        f = nodes_[f].fail;
      }
      const std::uint32_t fail = (target != kNone && target != e.child) ? target : 0;
      nodes_[e.child].fail = fail;
      nodes_[e.child].dict = nodes_[fail].pattern != kNone ? fail : nodes_[fail].dict;
      queue.push_back(e.child);
    }
  }
}

inline std::uint32_t Automaton::child(std::uint32_t node, std::uint8_t byte) const {
  if (node == 0) return root_next_[byte];
  const Node& n = nodes_[node];
  if (n.edges_count == 0) return kNone;
  const Edge* first = edges_.data() + n.edges_begin;
  if (byte < first->byte) return kNone;
  // Edge bytes are sorted and distinct, so the edge for `byte` stands at most
  // `offset` places in, and exactly there when the bytes up to it are
  // consecutive: a node with one child, or with children on consecutive
  // bytes (digits, the trail bytes of a row of kanji), takes one look.
  const std::uint32_t offset = static_cast<std::uint32_t>(byte - first->byte);
  if (offset < n.edges_count && first[offset].byte == byte) return first[offset].child;
  const Edge* last = first + std::min(offset, n.edges_count);
  const Edge* it = std::lower_bound(first, last, byte, [](const Edge& e, std::uint8_t b) { return e.byte < b; });
  return it != last && it->byte == byte ? it->child : kNone;
}

int Automaton::longest_prefix(std::string_view text) const {
  int best = -1;
  std::uint32_t node = 0;
  for (unsigned char b : text) {
    // Below the first levels most nodes have a single child.
    const Node& at = nodes_[node];
    if (node != 0 && at.edges_count == 1) {
      const Edge& only = edges_[at.edges_begin];
      node = only.byte == b ? only.child : kNone;
    } else {
      node = child(node, b);
    }
    if (node == kNone) break;
    if (nodes_[node].pattern != kNone) best = static_cast<int>(nodes_[node].pattern);
  }
  return best;
}

std::vector<std::uint64_t> Automaton::first_occurrences(std::string_view text) const {
  std::vector<std::uint64_t> first(pattern_count_, kAbsent);
  // skip[x]: the first node at or after x on x's dictionary chain whose
  // pattern is still unreported (0 = none left). Reported nodes are spliced
  // out with path compression, so every node is reported once and chains are
  // not walked again.
  std::vector<std::uint32_t> skip(nodes_.size());
  for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
    skip[i] = nodes_[i].pattern != kNone ? i : (nodes_[i].dict != kNone ? nodes_[i].dict : 0);
  }
  auto find = [&skip](std::uint32_t x) {
    std::uint32_t root = x;
    while (skip[root] != root && root != 0) root = skip[root];
    while (skip[x] != root && x != 0) {
      const std::uint32_t next = skip[x];
      skip[x] = root;
      x = next;
    }
    return root;
  };
  // Patterns not yet reported; the scan stops early once every one is seen.
  std::size_t remaining = 0;
  for (const Node& n : nodes_) remaining += n.pattern != kNone;

  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::uint32_t node = 0;
  for (std::size_t i = 0; i < n && remaining > 0; ++i) {
    // The root and bytes in no pattern are answered here, without a call; in
    // prose most bytes are one or the other. At the root, bytes that start no
    // pattern leave it there and can report nothing.
    if (node == 0) {
      // Four bytes to a step: kNone is all ones, so the four entries AND to
      // kNone only when none of the bytes leaves the root.
      while (i + 4 <= n && (root_next_[bytes[i]] & root_next_[bytes[i + 1]] & root_next_[bytes[i + 2]] &
                            root_next_[bytes[i + 3]]) == kNone) {
        i += 4;
      }
      while (i < n) {
        const unsigned char b = bytes[i];
        if (root_next_[b] == kNone) {
          ++i;
          continue;
        }
        // A whole three-byte character is passed when it starts no pattern.
        if ((b & 0xF0) != 0xE0 || !starts3_usable_ || i + 3 > n) break;
        const unsigned char b1 = bytes[i + 1];
        const unsigned char b2 = bytes[i + 2];
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) break;
        const std::uint32_t key = payload3(b, b1, b2);
        if ((starts3_[key >> 6] >> (key & 63)) & 1) {
          // The character starts a pattern: go to its node at once. Its first
          // two bytes end no pattern and no suffix of them starts one.
          node = starts3_node_[starts3_place(key)];
          i += 2;
          break;
        }
        i += 3;
      }
      if (i == n) break;
      if (node == 0) node = root_next_[bytes[i]];
    } else if (!in_pattern_[bytes[i]]) {
      node = 0;
      continue;
    } else {
      // Follow the failure chain; when it ends at the root, the byte is read
      // again by the root loop above, which passes characters whole.
      std::uint32_t next = kNone;
      for (std::uint32_t at = node; at != 0; at = nodes_[at].fail) {
        next = child(at, bytes[i]);
        if (next != kNone) break;
      }
      if (next == kNone) {
        node = 0;
        --i;
        continue;
      }
      node = next;
    }
    // Most nodes end no pattern and have none on their suffix chain: their
    // skip entry need not be read.
    if (nodes_[node].pattern == kNone && nodes_[node].dict == kNone) continue;
    for (std::uint32_t x = find(node); x != 0; x = find(x)) {
      first[nodes_[x].pattern] = i + 1;
      --remaining;
      skip[x] = nodes_[x].dict != kNone ? nodes_[x].dict : 0;
    }
  }
  for (std::size_t p = 0; p < pattern_count_; ++p) first[p] = first[duplicate_of_[p]];
  return first;
}

}  // namespace kirune::scan
