#include "kirune/support/huge_page_resource.h"

#include <algorithm>
#include <new>

namespace kirune::support {

void* HugePageResource::do_allocate(std::size_t bytes, std::size_t alignment) {
  // A block starts on a page (or, small, where operator new[] puts it, which
  // is aligned for any fundamental type).
  if (alignment > alignof(std::max_align_t) && bytes < (std::size_t{2} << 20)) throw std::bad_alloc();
  blocks_.emplace_back(std::max<std::size_t>(bytes, 1));
  return blocks_.back().data();
}

void HugePageResource::do_deallocate(void* p, std::size_t, std::size_t) {
  const auto it = std::find_if(blocks_.begin(), blocks_.end(), [p](const ArenaBlock& b) { return b.data() == p; });
  if (it != blocks_.end()) blocks_.erase(it);
}

}  // namespace kirune::support
