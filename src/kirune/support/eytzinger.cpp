#include "kirune/support/eytzinger.h"

#include <string>

#include "kirune/core/fatal.h"

namespace kirune::support {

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
      core::fatal("index out of bounds: the len is " + std::to_string(n) + " but the index is " +
                  std::to_string(cursor));
    }
    slots[slot] = Slot{1, sorted[cursor++]};
  };
  eytzinger_in_order(n, 0, take);
  std::vector<std::uint32_t> keys;
  keys.reserve(n);
  for (const Slot& s : slots) {
    if (s.filled == 0) core::fatal("every Eytzinger slot was filled");
    keys.push_back(s.key);
  }
  return keys;
}

std::size_t eytzinger_first(std::size_t n) {
  if (n == 0) return 0;
  std::size_t k = 0;
  while (2 * k + 1 < n) k = 2 * k + 1;
  return k;
}

std::size_t eytzinger_next(std::size_t n, std::size_t slot) {
  if (2 * slot + 2 < n) {
    // The leftmost slot of the right subtree.
    std::size_t k = 2 * slot + 2;
    while (2 * k + 1 < n) k = 2 * k + 1;
    return k;
  }
  // Up while coming from a right child; the parent reached from a left child
  // is next. Left children have odd slots.
  std::size_t k = slot;
  while (k != 0 && k % 2 == 0) k = (k - 1) / 2;
  return k == 0 ? n : (k - 1) / 2;
}

std::size_t eytzinger_find(std::span<const std::uint32_t> keys, std::uint32_t key) {
  const std::size_t n = keys.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint32_t k = keys[i];
    if (key == k) return i;
    i = 2 * i + 1 + (key > k ? 1 : 0);
  }
  return n;
}

}  // namespace kirune::support
