#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kirune/syntax/interner.h"

namespace kirune::syntax {
namespace {

TEST(Interner, ShortStringsShareOneCopy) {
  std::pmr::monotonic_buffer_resource arena;
  Interner in(&arena, 0);
  const std::string a64(64, 'a');
  const std::string_view first = in.intern(a64);
  in.intern("other");
  EXPECT_EQ(in.intern(std::string(64, 'a')).data(), first.data());
  EXPECT_NE(first.data(), a64.data());  // a copy, not the caller's bytes
  EXPECT_EQ(first, a64);
}

TEST(Interner, PrefetchChangesNoResult) {
  // Slices of one text, interned with and without prefetching them first
  // (some prefetched and never interned, some prefetched twice, the table
  // growing in between): the same strings share one copy either way.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + (i * 7919) % 5);
  const std::string_view t = text;
  std::pmr::monotonic_buffer_resource arena_a, arena_b;
  Interner plain(&arena_a, 0), fetched(&arena_b, 0);
  std::vector<std::string_view> from_plain, from_fetched;
  for (std::size_t i = 0; i + 80 < t.size(); i += 3) {
    const std::string_view s = t.substr(i, i % 7), next = t.substr(i + 1, i % 5), long_one = t.substr(i, 70);
    fetched.prefetch(s);
    fetched.prefetch(long_one);
    if (i % 2 == 0) fetched.prefetch(next);
    from_plain.push_back(plain.intern(s));
    from_fetched.push_back(fetched.intern(s));
  }
  EXPECT_EQ(fetched.entries(), plain.entries());
  EXPECT_EQ(fetched.capacity(), plain.capacity());
  for (std::size_t i = 0; i < from_plain.size(); ++i) {
    ASSERT_EQ(from_fetched[i], from_plain[i]);
    // Equal strings got the identical pointer in both interners.
    for (std::size_t j = i + 1; j < std::min(from_plain.size(), i + 40); ++j) {
      ASSERT_EQ(from_fetched[i].data() == from_fetched[j].data(), from_plain[i].data() == from_plain[j].data());
    }
  }
}

TEST(Interner, LongStringsAreCopiedEachTime) {
  std::pmr::monotonic_buffer_resource arena;
  Interner in(&arena, 0);
  const std::string a65(65, 'a');
  const std::string_view one = in.intern(a65);
  in.intern("b");
  const std::string_view two = in.intern(a65);
  EXPECT_NE(one.data(), two.data());
  EXPECT_EQ(one, two);
  EXPECT_EQ(in.entries(), 1u);  // only "b" entered the table
}

TEST(Interner, FoundInTheTableNotOnlyThroughTheLastString) {
  std::pmr::monotonic_buffer_resource arena;
  Interner in(&arena, 0);
  const std::string_view a = in.intern("a");
  in.intern("b");
  EXPECT_EQ(in.intern("a").data(), a.data());
  EXPECT_EQ(in.entries(), 2u);
}

// "s0", "s1", … (appended: GCC 12 at -O3 reports a false -Wrestrict on
// `"s" + std::to_string(i)`).
std::string numbered(int i) {
  std::string s = "s";
  s += std::to_string(i);
  return s;
}

TEST(Interner, GrowsBeforeThe57thStringOfA64SlotTable) {
  std::pmr::monotonic_buffer_resource arena;
  Interner in(&arena, 2079);  // still 64 slots
  EXPECT_EQ(in.capacity(), 64u);
  std::vector<std::string_view> stored;
  for (int i = 0; i < 56; ++i) stored.push_back(in.intern(numbered(i)));
  EXPECT_EQ(in.capacity(), 64u);
  in.intern("s56");
  EXPECT_EQ(in.capacity(), 128u);
  EXPECT_EQ(in.entries(), 57u);
  for (int i = 0; i < 56; ++i) EXPECT_EQ(in.intern(numbered(i)).data(), stored[i].data());
}

TEST(Interner, GrowsFromAHeapTableToMappedOnesKeepingEveryString) {
  // 65,536 slots (1 MiB) come from the heap; 131,072 and 262,144 are mapped.
  std::pmr::monotonic_buffer_resource arena;
  Interner in(&arena, std::size_t{1} << 30, 50'000);
  EXPECT_EQ(in.capacity(), 65'536u);
  std::vector<std::string_view> stored;
  for (int i = 0; i < 130'000; ++i) stored.push_back(in.intern(numbered(i)));
  EXPECT_EQ(in.capacity(), 262'144u);
  for (int i = 0; i < 130'000; ++i) ASSERT_EQ(in.intern(numbered(i)).data(), stored[i].data()) << i;
  EXPECT_EQ(in.entries(), 130'000u);
}

TEST(Interner, InitialCapacityFromTextLength) {
  EXPECT_EQ(Interner::initial_capacity(0), 64u);
  EXPECT_EQ(Interner::initial_capacity(2079), 64u);
  EXPECT_EQ(Interner::initial_capacity(2080), 128u);  // 65 → 128
  EXPECT_EQ(Interner::initial_capacity(32 * 1024), 1024u);
}

TEST(Interner, InitialCapacityFromExpectedStrings) {
  struct Row {
    std::size_t text_length, expected, capacity;
  };
  const Row rows[] = {
      {8'000'000, 47'788, 65'536},  // room for the strings below the 7/8 load
      {8'000'000, 57'344, 131'072},  // 57,344 fill 65,536 slots to 7/8
      {8'000'000, 0, 64},
      {32 * 1024, 1'000'000, 1024},  // never more than one slot per 32 bytes
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Interner::initial_capacity(r.text_length, r.expected), r.capacity) << r.text_length << " " << r.expected;
  }
  // Filled to the expected count, a table so sized has not grown.
  std::pmr::monotonic_buffer_resource arena;
  Interner in(&arena, 1 << 20, 300);
  for (int i = 0; i < 300; ++i) in.intern(numbered(i));
  EXPECT_EQ(in.capacity(), 512u);
}

TEST(Interner, EmptyStringIsInternedOnce) {
  std::pmr::monotonic_buffer_resource arena;
  Interner in(&arena, 0);
  const std::string_view e1 = in.intern("");
  in.intern("x");
  const std::string_view e2 = in.intern(std::string_view());
  EXPECT_NE(e1.data(), nullptr);
  EXPECT_EQ(e1.data(), e2.data());
  EXPECT_EQ(e2.size(), 0u);
  EXPECT_EQ(in.entries(), 2u);
}

TEST(Interner, HashIsTheRotateXorMultiplyOverBytes) {
  EXPECT_EQ(Interner::hash(""), 0u);
  const std::uint64_t k = 0x517CC1B727220A95ull;
  EXPECT_EQ(Interner::hash("a"), 0x61ull * k);
  const std::uint64_t h1 = 0x61ull * k;
  EXPECT_EQ(Interner::hash("ab"), (((h1 << 5) | (h1 >> 59)) ^ 0x62ull) * k);
}

}  // namespace
}  // namespace kirune::syntax
