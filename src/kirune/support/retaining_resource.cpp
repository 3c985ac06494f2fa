#include "kirune/support/retaining_resource.h"

namespace kirune::support {

RetainingResource::~RetainingResource() {
  for (const Block& b : free_) upstream_->deallocate(b.ptr, b.bytes, b.alignment);
}

void* RetainingResource::do_allocate(std::size_t bytes, std::size_t alignment) {
  // Only a block of the same size and alignment is reused, so that every block
  // goes back upstream with the size it was taken with.
  for (std::size_t i = 0; i < free_.size(); ++i) {
    if (free_[i].bytes == bytes && free_[i].alignment == alignment) {
      void* p = free_[i].ptr;
      free_[i] = free_.back();
      free_.pop_back();
      return p;
    }
  }
  void* p = upstream_->allocate(bytes, alignment);
  held_ += bytes;
  return p;
}

void RetainingResource::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
  free_.push_back(Block{p, bytes, alignment});
}

}  // namespace kirune::support
