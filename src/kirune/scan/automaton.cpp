#include "kirune/scan/automaton.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kirune/scan/search.h"

namespace kirune::scan {

namespace {

// The 16 payload bits of a three-byte UTF-8 character.
inline std::uint32_t payload3(unsigned char b0, unsigned char b1, unsigned char b2) {
  return (std::uint32_t{b0 & 0x0Fu} << 12) | (std::uint32_t{b1 & 0x3Fu} << 6) | std::uint32_t{b2 & 0x3Fu};
}

// The payload bits of the three-byte character in the low three bytes of w
// (its first byte lowest), which the caller has checked to be one.
inline std::uint32_t payload3_of(std::uint64_t w) {
  return static_cast<std::uint32_t>(((w & 0x0Fu) << 12) | ((w >> 2) & 0xFC0u) | ((w >> 16) & 0x3Fu));
}

// Eight bytes with p[0] lowest, whatever the byte order of the target.
inline std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) {
    w = ((w & 0x00000000FFFFFFFFull) << 32) | (w >> 32);
    w = ((w & 0x0000FFFF0000FFFFull) << 16) | ((w >> 16) & 0x0000FFFF0000FFFFull);
    w = ((w & 0x00FF00FF00FF00FFull) << 8) | ((w >> 8) & 0x00FF00FF00FF00FFull);
  }
  return w;
}

}  // namespace

Automaton::Automaton(std::span<const std::string_view> patterns) : pattern_count_(patterns.size()) {
  // Build the trie as first-child / next-sibling lists in one flat array (no
  // allocation per node), its nodes in the order they are created; then
  // renumber them breadth first (below).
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
  starts3_usable_ = true;
  std::vector<std::string_view> led3;  // the patterns led by a whole three-byte character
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
    if (trie[node].pattern == kNone) {
      trie[node].pattern = p;
      ++distinct_count_;
    }
    duplicate_of_[p] = trie[node].pattern;
    // Whether a three-byte character passed at the root can hide the start
    // of a match (below), and the patterns led by one, read while the
    // pattern's bytes are at hand.
    if (!patterns[p].empty()) {
      const auto* u = reinterpret_cast<const unsigned char*>(patterns[p].data());
      if ((u[0] & 0xC0) == 0x80) starts3_usable_ = false;
      if ((u[0] & 0xF0) == 0xE0) {
        if (patterns[p].size() < 3 || (u[1] & 0xC0) != 0x80 || (u[2] & 0xC0) != 0x80) {
          starts3_usable_ = false;
        } else {
          led3.push_back(patterns[p]);
        }
      }
    }
  }

  // Number the nodes breadth first: nodes_[k] is queue[k], and the children
  // of each node are appended to the queue together, sorted by byte.
  const std::size_t n = trie.size();
  nodes_.assign(n, Node{});
  pattern_of_.assign(n, kNone);
  pattern_of_[0] = trie[0].pattern;
  nodes_[0].ends = trie[0].pattern != kNone;
  std::vector<std::uint32_t> queue;
  queue.reserve(n);
  queue.push_back(0);
  std::vector<std::uint32_t> kids;
  for (std::size_t k = 0; k < queue.size(); ++k) {
    kids.clear();
    for (std::uint32_t x = trie[queue[k]].first_child; x != kNone; x = trie[x].next_sibling) kids.push_back(x);
    if (kids.size() > 1) {
      std::sort(kids.begin(), kids.end(), [&trie](std::uint32_t a, std::uint32_t b) { return trie[a].byte < trie[b].byte; });
    }
    nodes_[k].first_child = static_cast<std::uint32_t>(queue.size());
    nodes_[k].child_count = static_cast<std::uint16_t>(kids.size());
    for (std::uint32_t x : kids) {
      Node& c = nodes_[queue.size()];
      c.byte = trie[x].byte;
      c.ends = trie[x].pattern != kNone;
      pattern_of_[queue.size()] = trie[x].pattern;
      queue.push_back(x);
    }
  }
  std::vector<std::uint32_t>().swap(queue);
  std::vector<BuildNode>().swap(trie);
  std::fill(std::begin(root_next_), std::end(root_next_), kNone);
  const auto children_of = [this](std::uint32_t u) {
    return std::span<const Node>(nodes_.data() + nodes_[u].first_child, nodes_[u].child_count);
  };
  for (std::uint32_t c = nodes_[0].first_child; c < nodes_[0].first_child + nodes_[0].child_count; ++c) {
    root_next_[nodes_[c].byte] = c;
  }
  // Up to seven bytes leave the root: the root loop searches for them (a
  // pattern-less automaton has none, and never leaves the root).
  if (nodes_[0].child_count >= 1 && nodes_[0].child_count <= 7) {
    root_set_usable_ = true;
    const std::span<const Node> root = children_of(0);
    for (std::size_t k = 0; k < 7; ++k) root_set_[k] = root[std::min(k, root.size() - 1)].byte;
  }

  // The first characters of the patterns, when each pattern led by a byte of
  // E0..EF begins with a whole three-byte character and none begins with a
  // trail byte (80..BF): then at the root a three-byte character that starts
  // no pattern can be passed whole, as no match can start inside it.
  // (starts3_usable_ and led3 were found as the trie was built.)
  if (starts3_usable_) {
    starts3_.assign(65536 / 64, 0);
    for (std::string_view p : led3) {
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
    for (std::string_view p : led3) {
      const auto b0 = static_cast<unsigned char>(p[0]);
      const auto b1 = static_cast<unsigned char>(p[1]);
      const auto b2 = static_cast<unsigned char>(p[2]);
      starts3_node_[starts3_place(payload3(b0, b1, b2))] = child(child(root_next_[b0], b1), b2);
    }
    // The pairs of characters patterns begin with; a pattern whose first
    // character is followed by anything else marks its character in enter3_.
    enter3_.assign(65536 / 64, 0);
    const std::size_t pairs = led3.size();
    std::uint32_t bits = 12;  // at least 16 bits per pair, from 4,096 up to 1,048,576 bits
    while (bits < 20 && (std::size_t{1} << bits) < pairs * 16) ++bits;
    pairs_shift_ = 64 - bits;
    pairs_.assign((std::size_t{1} << bits) / 64, 0);
    for (std::string_view p : led3) {
      const auto* u = reinterpret_cast<const unsigned char*>(p.data());
      const std::uint32_t first = payload3(u[0], u[1], u[2]);
      if (p.size() < 6 || (u[3] & 0xF0) != 0xE0 || (u[4] & 0xC0) != 0x80 || (u[5] & 0xC0) != 0x80) {
        enter3_[first >> 6] |= std::uint64_t{1} << (first & 63);
        any_enter3_ = true;
        continue;
      }
      std::uint64_t six = 0;
      for (int k = 5; k >= 0; --k) six = six << 8 | u[k];
      const std::uint64_t bit = pair_bit(six);
      pairs_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
  }

  // The sets of the root loop's pair mask (see pair_sets_usable_).
  if (starts3_usable_ && !any_enter3_) {
    std::vector<std::uint8_t> leads, seconds, others;
    const auto add = [](std::vector<std::uint8_t>& set, std::uint8_t b) {
      if (std::find(set.begin(), set.end(), b) == set.end()) set.push_back(b);
    };
    for (const Node& c : children_of(0)) add((c.byte & 0xF0) == 0xE0 ? leads : others, c.byte);
    for (std::string_view p : led3) add(seconds, static_cast<std::uint8_t>(p[3]));
    if (!leads.empty() && leads.size() <= 7 && seconds.size() <= 7 && others.size() <= 7) {
      pair_sets_usable_ = true;
      // Without other bytes the set holds FF, which no pattern starts with
      // (others would hold it) and valid UTF-8 lacks; the root loop passes
      // a byte that does not leave the root.
      if (others.empty()) others.push_back(0xFF);
      if (seconds.empty()) seconds.push_back(0xFF);
      for (std::size_t k = 0; k < 7; ++k) {
        lead_set_[k] = leads[std::min(k, leads.size() - 1)];
        second_set_[k] = seconds[std::min(k, seconds.size() - 1)];
        other_set_[k] = others[std::min(k, others.size() - 1)];
      }
    }
  }

  // Failure and dictionary links, breadth first: in node order, as a node's
  // failure link is shallower than the node and set before it.
  for (std::uint32_t c = nodes_[0].first_child; c < nodes_[0].first_child + nodes_[0].child_count; ++c) {
    nodes_[c].fail = 0;
  }
  for (std::uint32_t u = 1; u < n; ++u) {
    const std::uint32_t end = nodes_[u].first_child + nodes_[u].child_count;
    for (std::uint32_t c = nodes_[u].first_child; c < end; ++c) {
      const std::uint8_t byte = nodes_[c].byte;
      std::uint32_t f = nodes_[u].fail;
      std::uint32_t target = kNone;
      while (true) {
        target = child(f, byte);
        if (target != kNone || f == 0) break;
        f = nodes_[f].fail;
      }
      const std::uint32_t fail = (target != kNone && target != c) ? target : 0;
      nodes_[c].fail = fail;
      nodes_[c].dict = nodes_[fail].ends ? fail : nodes_[fail].dict;
    }
  }
}

inline std::uint32_t Automaton::child(std::uint32_t node, std::uint8_t byte) const {
  if (node == 0) return root_next_[byte];
  const Node& n = nodes_[node];
  if (n.child_count == 0) return kNone;
  const Node* first = nodes_.data() + n.first_child;
  if (byte < first->byte) return kNone;
  // Child bytes are sorted and distinct, so the child for `byte` stands at
  // most `offset` places in, and exactly there when the bytes up to it are
  // consecutive: a node with one child, or with children on consecutive
  // bytes (digits, the trail bytes of a row of kanji), takes one look.
  const std::uint32_t offset = static_cast<std::uint32_t>(byte - first->byte);
  const std::uint32_t count = n.child_count;
  if (offset < count && first[offset].byte == byte) return n.first_child + offset;
  const Node* last = first + std::min(offset, count);
  const Node* it = std::lower_bound(first, last, byte, [](const Node& c, std::uint8_t b) { return c.byte < b; });
  return it != last && it->byte == byte ? n.first_child + static_cast<std::uint32_t>(it - first) : kNone;
}

int Automaton::longest_prefix(std::string_view text) const {
  int best = -1;
  std::uint32_t node = 0;
  for (unsigned char b : text) {
    // Below the first levels most nodes have a single child.
    const Node& at = nodes_[node];
    if (node != 0 && at.child_count == 1) {
      node = nodes_[at.first_child].byte == b ? at.first_child : kNone;
    } else {
      node = child(node, b);
    }
    if (node == kNone) break;
    if (nodes_[node].ends) best = static_cast<int>(pattern_of_[node]);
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
    skip[i] = nodes_[i].ends ? i : (nodes_[i].dict != kNone ? nodes_[i].dict : 0);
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
  std::size_t remaining = distinct_count_;

  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::uint32_t node = 0;
  std::size_t block_from = n;  // no mask yet
  std::uint64_t block_mask = 0;
  for (std::size_t i = 0; i < n && remaining > 0; ++i) {
    // The root and bytes in no pattern are answered here, without a call; in
    // prose most bytes are one or the other. At the root, bytes that start no
    // pattern leave it there and can report nothing.
    if (node == 0) {
      while (true) {
        // To the next byte that leaves the root: with few such bytes one
        // vectorised search finds it; otherwise four bytes to a step (kNone
        // is all ones, so the four entries AND to kNone only when none of
        // the bytes leaves the root), then one at a time.
        if (pair_sets_usable_ || root_set_usable_) {
          // The mask of the 64 bytes from block_from is kept across steps,
          // so dense candidates cost a bit search each, not a search.
          while (true) {
            if (i >= block_from && i - block_from < 64) {
              const std::uint64_t m = block_mask & (~std::uint64_t{0} << (i - block_from));
              if (m != 0) {
                i = block_from + static_cast<std::size_t>(std::countr_zero(m));
                break;
              }
              i = block_from + 64;
            }
            if (i >= n) {
              i = n;
              break;
            }
            block_from = i;
            if (pair_sets_usable_) {
              block_mask = lead_pair_mask64(text, i, lead_set_, second_set_, other_set_);
            } else {
              block_mask = any7_mask64(text, i, root_set_);
            }
          }
        } else {
          while (i + 4 <= n && (root_next_[bytes[i]] & root_next_[bytes[i + 1]] & root_next_[bytes[i + 2]] &
                                root_next_[bytes[i + 3]]) == kNone) {
            i += 4;
          }
          while (i < n && root_next_[bytes[i]] == kNone) ++i;
        }
        if (i == n) break;
        if (root_next_[bytes[i]] == kNone) {  // FF standing for no other byte
          ++i;
          continue;
        }
        // A whole three-byte character is passed when it starts no pattern.
        if (!starts3_usable_) break;
        std::uint32_t key;
        std::uint64_t six = 0;  // the character and the next, when both are three-byte characters
        if (i + 8 <= n) {
          // Both characters from one load: byte k of the text in bits 8k.
          const std::uint64_t w = load_le64(bytes + i);
          if ((w & 0xC0C0F0C0C0F0u) == 0x8080E08080E0u) {
            six = w & 0xFFFFFFFFFFFFu;
            // The common case: no pattern starts with the pair.
            if (!any_enter3_ && !pair_may_start(six)) {
              i += 3;
              continue;
            }
          } else if ((w & 0xC0C0F0u) != 0x8080E0u) {
            break;
          }
          key = payload3_of(w);
        } else {
          const unsigned char b = bytes[i];
          if ((b & 0xF0) != 0xE0 || i + 3 > n) break;
          const unsigned char b1 = bytes[i + 1];
          const unsigned char b2 = bytes[i + 2];
          if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) break;
          key = payload3(b, b1, b2);
          if (i + 6 <= n) {
            std::uint64_t w = 0;
            for (int k = 5; k >= 0; --k) w = w << 8 | bytes[i + static_cast<std::size_t>(k)];
            if ((w & 0xC0C0F0C0C0F0u) == 0x8080E08080E0u) six = w;
          }
        }
        if ((starts3_[key >> 6] >> (key & 63)) & 1) {
          // The character starts a pattern. Unless a pattern follows it
          // with something else, every pattern it starts goes on with a
          // whole three-byte character: when the next bytes are not one, or
          // the pair has no bit, no match starts here and the character is
          // passed (its trail bytes start none).
          const bool enter = ((enter3_[key >> 6] >> (key & 63)) & 1) || (six != 0 && pair_may_start(six));
          if (enter) {
            // Go to the character's node at once. Its first two bytes end
            // no pattern and no suffix of them starts one.
            node = starts3_node_[starts3_place(key)];
            i += 2;
            break;
          }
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
    if (!nodes_[node].ends && nodes_[node].dict == kNone) continue;
    for (std::uint32_t x = find(node); x != 0; x = find(x)) {
      first[pattern_of_[x]] = i + 1;
      --remaining;
      skip[x] = nodes_[x].dict != kNone ? nodes_[x].dict : 0;
    }
  }
  for (std::size_t p = 0; p < pattern_count_; ++p) first[p] = first[duplicate_of_[p]];
  return first;
}

}  // namespace kirune::scan
