#pragma once
// Eytzinger layout: a sorted array stored in the breadth-first order of an
// implicit search tree (root 0, children 2i+1 and 2i+2), so that a lookup is
// a front-to-back descent touching at most ceil(log2(n+1)) keys.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kirune::support {

// Calls visit(slot) for every slot below n in ascending key order (an
// in-order walk of the implicit tree). Recursion depth is the tree height.
template <class Visit>
void eytzinger_in_order(std::size_t n, std::size_t slot, Visit& visit) {
  while (slot < n) {
    eytzinger_in_order(n, 2 * slot + 1, visit);
    visit(slot);
    slot = 2 * slot + 2;
  }
}

// The slot of the smallest key of an n-slot layout, and the slot of the key
// after the one at `slot` (n after the largest): walking the keys in order
// costs O(1) amortised per step.
std::size_t eytzinger_first(std::size_t n);
std::size_t eytzinger_next(std::size_t n, std::size_t slot);

// Slot of `key` in an Eytzinger-ordered array, or n when absent.
std::size_t eytzinger_find(std::span<const std::uint32_t> keys, std::uint32_t key);

}  // namespace kirune::support
