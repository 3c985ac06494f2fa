#pragma once
// The finalizer of splitmix64: every input bit reaches every output bit.
#include <cstdint>

namespace kirune::support {

constexpr std::uint64_t mix64(std::uint64_t h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 31;
  return h;
}

}  // namespace kirune::support
