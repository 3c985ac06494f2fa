#include <gtest/gtest.h>

#include <numeric>

#include "kirune/support/eytzinger_map.h"

namespace kirune::support {
namespace {

// A value with a tag byte first, as the registry's entries have.
struct Value {
  std::uint8_t tag = 0;
  std::uint32_t payload = 0;
  static Value unfilled() { return Value{4, 0}; }
  bool is_unfilled() const { return tag == 4; }
};

std::vector<std::uint32_t> range_keys(std::uint32_t n) {
  std::vector<std::uint32_t> keys(n);
  for (std::uint32_t i = 0; i < n; ++i) keys[i] = 10 * (i + 1);
  return keys;
}

// The keys of a map built over `n` ascending keys, in their stored order.
std::vector<std::uint32_t> layout(std::uint32_t n) {
  const std::vector<std::uint32_t> keys = range_keys(n);
  const std::vector<Value> values(n, Value{0, 0});
  return build_eytzinger_map<Value>(keys, values).keys;
}

TEST(Eytzinger, LayoutOfSmallTrees) {
  EXPECT_EQ(layout(7), (std::vector<std::uint32_t>{40, 20, 60, 10, 30, 50, 70}));
  EXPECT_EQ(layout(5), (std::vector<std::uint32_t>{40, 20, 50, 10, 30}));
  EXPECT_EQ(layout(1), (std::vector<std::uint32_t>{10}));
  EXPECT_TRUE(layout(0).empty());
}

TEST(Eytzinger, EveryKeyFindsItsValueAndGapsFindNothing) {
  for (std::uint32_t n = 0; n < 70; ++n) {
    const std::vector<std::uint32_t> keys = range_keys(n);
    std::vector<Value> values;
    for (std::uint32_t i = 0; i < n; ++i) values.push_back(Value{static_cast<std::uint8_t>(i % 4), i});
    const EytzingerMap<Value> map = build_eytzinger_map<Value>(keys, values);
    ASSERT_EQ(map.keys.size(), n);
    // The in-order walk visits the keys ascending, then ends at n.
    std::vector<std::uint32_t> walked;
    for (std::size_t slot = eytzinger_first(n); slot < n; slot = eytzinger_next(n, slot)) {
      walked.push_back(map.keys[slot]);
      ASSERT_LE(walked.size(), n);
    }
    EXPECT_EQ(walked, keys);
    // A map built over a larger earlier one holds exactly the new entries.
    EytzingerMap<Value> reused = build_eytzinger_map<Value>(keys, values);
    reused.keys.assign(100, 1);
    reused.values.assign(100, Value{3, 7});
    build_eytzinger_map<Value>(keys, values, reused);
    EXPECT_EQ(reused.keys, map.keys);
    ASSERT_EQ(reused.values.size(), n);
    for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(reused.values[i].payload, map.values[i].payload);
    for (std::uint32_t i = 0; i < n; ++i) {
      const Value* v = eytzinger_get<Value>(map.keys, map.values, keys[i]);
      ASSERT_NE(v, nullptr) << n << " " << i;
      EXPECT_EQ(v->payload, i);
      EXPECT_EQ(eytzinger_get<Value>(map.keys, map.values, keys[i] + 5), nullptr);
    }
    EXPECT_EQ(eytzinger_get<Value>(map.keys, map.values, 0), nullptr);
    EXPECT_EQ(eytzinger_get<Value>(map.keys, map.values, 10 * n + 10), nullptr);
    // Search-tree order: left subtree smaller, right subtree larger.
    for (std::size_t i = 0; i < n; ++i) {
      if (2 * i + 1 < n) {
        EXPECT_LT(map.keys[2 * i + 1], map.keys[i]);
      }
      if (2 * i + 2 < n) {
        EXPECT_GT(map.keys[2 * i + 2], map.keys[i]);
      }
    }
  }
}

TEST(Eytzinger, SingleEntry) {
  const std::vector<std::uint32_t> keys = {7};
  const std::vector<Value> values = {Value{1, 99}};
  const auto map = build_eytzinger_map<Value>(keys, values);
  EXPECT_EQ(eytzinger_get<Value>(map.keys, map.values, 7)->payload, 99u);
  EXPECT_EQ(eytzinger_get<Value>(map.keys, map.values, 6), nullptr);
  EXPECT_EQ(eytzinger_get<Value>(map.keys, map.values, 8), nullptr);
}

TEST(EytzingerDeathTest, AnUnfilledValueIsFatal) {
  // A value that still looks unfilled after the build breaks the invariant.
  const std::vector<std::uint32_t> keys = {1, 2};
  const std::vector<Value> values = {Value{0, 0}, Value::unfilled()};
  EXPECT_DEATH(build_eytzinger_map<Value>(keys, values), "every value slot was filled");
}

}  // namespace
}  // namespace kirune::support
