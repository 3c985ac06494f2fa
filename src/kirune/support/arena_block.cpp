/*
 * Keeps one block of memory in one of two forms: under 2 MiB from new[], otherwise its own mmap
 * region. A non-null mapping_ marks the second form, and release() picks munmap or delete[] by it.
 * Both reset() and move assignment go through release() first, so an old block is freed before its
 * fields are overwritten.
 */
#include "kirune/support/arena_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace kirune::support {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

// The source is left all null and zero, so its destructor frees nothing.
ArenaBlock::ArenaBlock(ArenaBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)) {}

ArenaBlock& ArenaBlock::operator=(ArenaBlock&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void ArenaBlock::release() noexcept {
  if (mapping_ != nullptr) {
    ::munmap(mapping_, mapped_);
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
  mapped_ = 0;
}

void ArenaBlock::reset(std::size_t bytes) {
  release();
  // The old block is already gone here, so a throw below leaves an empty block, not the previous
  // one.
  if (bytes == 0) return;
  if (bytes < kHugePage) {
    data_ = new std::byte[bytes];
    size_ = bytes;
    return;
  }
  // Whole huge pages, and one more of address space to align the start.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  // Near the top of size_t the rounding sum wraps, giving a result below bytes; the second test
  // catches the added page wrapping.
  if (rounded < bytes || rounded + kHugePage < rounded) throw std::bad_alloc();
  const std::size_t mapped = rounded + kHugePage;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // With p at 3 MiB, start is 4 MiB. The shift stays below one huge page, so rounded bytes still
  // fit.
  const auto start = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) / kHugePage * kHugePage;
  data_ = reinterpret_cast<std::byte*>(start);
  size_ = rounded;
  mapping_ = p;
  mapped_ = mapped;
#ifdef MADV_HUGEPAGE
  // Advice only: without huge pages the block works with small ones.
  ::madvise(data_, size_, MADV_HUGEPAGE);
#endif
}

void ArenaBlock::discard() noexcept {
  // Advice only: if it is refused, the pages simply stay.
  if (mapping_ != nullptr) ::madvise(data_, size_, MADV_DONTNEED);
}

}  // namespace kirune::support
