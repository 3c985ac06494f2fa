#pragma once
// The first chunk of a document's arena. A parse writes about four bytes per
// source byte into it, all on fresh pages when a process parses one text; a
// chunk of 2 MiB or more is mapped on its own and asks for huge pages, so
// that touching it costs one page fault per 2 MiB instead of one per 4 KiB.
#include <cstddef>

namespace kirune::support {

class ArenaBlock {
 public:
  ArenaBlock() = default;
  explicit ArenaBlock(std::size_t bytes) { reset(bytes); }
  ArenaBlock(const ArenaBlock&) = delete;
  ArenaBlock& operator=(const ArenaBlock&) = delete;
  ArenaBlock(ArenaBlock&& other) noexcept;
  ArenaBlock& operator=(ArenaBlock&& other) noexcept;
  ~ArenaBlock() { release(); }

  // Replaces the block with one of at least `bytes` (none for 0). Throws
  // std::bad_alloc.
  void reset(std::size_t bytes);
  void release() noexcept;

  // Hands a mapped block's pages back to the system while keeping the block:
  // its contents read as zero afterwards and its pages are resident again
  // only when touched. A block too small to be mapped is left as it is.
  void discard() noexcept;

  std::byte* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;  // the whole mapping, when the block is mapped
  std::size_t mapped_ = 0;
};

}  // namespace kirune::support
