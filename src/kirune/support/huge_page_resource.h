#pragma once
// A memory resource that gives each allocation a block of its own
// (support::ArenaBlock: 2 MiB or more is mapped on huge pages), for a
// std::pmr::monotonic_buffer_resource to grow into. Bytes a process writes
// once and keeps, such as a book's deflated parts, then cost one page fault
// per 2 MiB instead of one per 4 KiB. Blocks are unmapped when handed back or
// when the resource dies.
#include <cstddef>
#include <memory_resource>
#include <vector>

#include "kirune/support/arena_block.h"

namespace kirune::support {

class HugePageResource final : public std::pmr::memory_resource {
 public:
  HugePageResource() = default;
  HugePageResource(const HugePageResource&) = delete;
  HugePageResource& operator=(const HugePageResource&) = delete;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::vector<ArenaBlock> blocks_;  // few: a monotonic resource doubles its requests
};

}  // namespace kirune::support
