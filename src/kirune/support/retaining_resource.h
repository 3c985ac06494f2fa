#pragma once
// An upstream for a document's arena that keeps the blocks handed back to it
// and hands them out again. The arena asks for the same sequence of block
// sizes on every parse of the same text, so after the first parse no call
// touches fresh pages (the first write to a fresh page costs more here than
// parsing the bytes in it). Memory is returned when the resource dies.
#include <cstddef>
#include <memory_resource>
#include <vector>

namespace kirune::support {

class RetainingResource final : public std::pmr::memory_resource {
 public:
  explicit RetainingResource(std::pmr::memory_resource* upstream = std::pmr::new_delete_resource())
      : upstream_(upstream) {}
  RetainingResource(const RetainingResource&) = delete;
  RetainingResource& operator=(const RetainingResource&) = delete;
  ~RetainingResource() override;

  // Bytes held, in use or kept for reuse.
  std::size_t held_bytes() const { return held_; }

 private:
  struct Block {
    void* ptr;
    std::size_t bytes;
    std::size_t alignment;
  };

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::pmr::memory_resource* upstream_;
  std::vector<Block> free_;  // the arena hands back few, large blocks
  std::size_t held_ = 0;
};

}  // namespace kirune::support
