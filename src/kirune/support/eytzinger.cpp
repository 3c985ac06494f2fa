#include "kirune/support/eytzinger.h"

namespace kirune::support {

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
