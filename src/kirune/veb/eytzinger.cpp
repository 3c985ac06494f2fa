/*
 * Stores sorted keys as an implicit binary tree in one array, the children of slot i at 2i + 1 and
 * 2i + 2, so that a search needs no pointers.
 */
#include "kirune/veb/eytzinger.h"

#include <string>

#include "kirune/spec/fatal.h"

namespace kirune::veb {

std::vector<std::uint32_t> eytzinger_layout(std::span<const std::uint32_t> sorted) {
  const std::size_t n = sorted.size();
  if (n == 0) return {};
  struct Slot {
    std::uint32_t filled;
    std::uint32_t key;
  };
  std::vector<Slot> slots(n, Slot{0, 0});
  std::size_t cursor = 0;
  auto take = [&](std::size_t slot) {
    if (cursor >= n) {
      spec::fatal("index out of bounds: the len is " + std::to_string(n) + " but the index is " +
                  std::to_string(cursor));
    }
    slots[slot] = Slot{1, sorted[cursor++]};
  };
  eytzinger_in_order(n, 0, take);
  std::vector<std::uint32_t> keys;
  keys.reserve(n);
  for (const Slot& s : slots) {
    if (s.filled == 0) spec::fatal("every Eytzinger slot was filled");
    keys.push_back(s.key);
  }
  return keys;
}

// Returns the slot in the tree layout, not the position in sorted order; an absent key gives the
// key count.
std::size_t eytzinger_find(std::span<const std::uint32_t> keys, std::uint32_t key) {
  const std::size_t n = keys.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint32_t k = keys[i];
    if (key == k) return i;
    // In {20, 10, 30}, looking for 30 goes from slot 0 to 2 * 0 + 1 + 1 = 2.
    i = 2 * i + 1 + (key > k ? 1 : 0);
  }
  return n;
}

}  // namespace kirune::veb
