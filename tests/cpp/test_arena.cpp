/*
 * Checks what discarding an arena block does to its memory: a large block reads as zero and takes
 * writes again, a small one keeps its bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "kirune/support/arena_block.h"

namespace kirune::support {
namespace {

bool all_bytes(const ArenaBlock& block, std::byte value) {
  return std::all_of(block.data(), block.data() + block.size(), [value](std::byte b) { return b == value; });
}

TEST(ArenaBlock, DiscardedPagesReadAsZeroAndTakeWritesAgain) {
  // 3 << 20 is 3145728 bytes. The 0x5A fill writes to the whole block first, so zeros read later
  // come from discard().
  ArenaBlock block(3 << 20);
  ASSERT_GE(block.size(), std::size_t{3} << 20);
  std::fill(block.data(), block.data() + block.size(), std::byte{0x5A});
  block.discard();
  EXPECT_TRUE(all_bytes(block, std::byte{0}));
  std::fill(block.data(), block.data() + block.size(), std::byte{0x21});
  EXPECT_TRUE(all_bytes(block, std::byte{0x21}));
}

TEST(ArenaBlock, SmallBlocksKeepTheirContentsOnDiscard) {
  ArenaBlock block(4096);
  std::fill(block.data(), block.data() + block.size(), std::byte{0x5A});
  block.discard();
  EXPECT_TRUE(all_bytes(block, std::byte{0x5A}));
}

}  // namespace
}  // namespace kirune::support
