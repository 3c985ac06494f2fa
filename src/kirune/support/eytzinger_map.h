#pragma once
// A static sorted map in Eytzinger order: two parallel heap arrays, keys and
// values, built once from strictly ascending keys and read-only afterwards.
//
// V marks its own unfilled state during the build: it provides
// `static V unfilled()` and `bool is_unfilled() const`.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kirune/core/fatal.h"
#include "kirune/support/eytzinger.h"

namespace kirune::support {

template <class V>
struct EytzingerMap {
  std::vector<std::uint32_t> keys;
  std::vector<V> values;
};

// Lays `sorted_keys` and their values out into `into`, whose arrays are
// overwritten and keep their capacity. `value_at(i)` gives the value of the
// i-th key; `value_count` is how many values there are.
template <class V, class ValueAt>
void build_eytzinger_map(std::span<const std::uint32_t> sorted_keys, std::size_t value_count, ValueAt value_at,
                         EytzingerMap<V>& into) {
  const std::size_t n = sorted_keys.size();
  into.keys.resize(n);
  into.values.assign(n, V::unfilled());
  if (n == 0) return;
  if (value_count < n) {
    core::fatal("an Eytzinger map needs a value for each of its " + std::to_string(n) + " keys, not " +
                std::to_string(value_count));
  }
  std::size_t cursor = 0;
  auto take = [&](std::size_t slot) {
    into.keys[slot] = sorted_keys[cursor];
    into.values[slot] = value_at(cursor++);
  };
  eytzinger_in_order(n, 0, take);
  for (const V& v : into.values) {
    if (v.is_unfilled()) core::fatal("every value slot was filled");
  }
}

template <class V>
void build_eytzinger_map(std::span<const std::uint32_t> sorted_keys, std::span<const V> values,
                         EytzingerMap<V>& into) {
  build_eytzinger_map<V>(sorted_keys, values.size(), [values](std::size_t i) { return values[i]; }, into);
}

template <class V>
EytzingerMap<V> build_eytzinger_map(std::span<const std::uint32_t> sorted_keys,
                                    std::span<const V> values) {
  EytzingerMap<V> map;
  build_eytzinger_map(sorted_keys, values, map);
  return map;
}

// The value stored for `key`, or nullptr.
template <class V>
const V* eytzinger_get(std::span<const std::uint32_t> keys, std::span<const V> values,
                       std::uint32_t key) {
  const std::size_t i = eytzinger_find(keys, key);
  return i < keys.size() && i < values.size() ? &values[i] : nullptr;
}

}  // namespace kirune::support
