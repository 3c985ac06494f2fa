#pragma once
// An arena allocator for lists of trivial entries that are sized once and
// then written through a pointer (events, trigger positions).
#include <memory_resource>
#include <new>
#include <type_traits>
#include <utility>

namespace kirune::support {

// An arena allocator whose value-less construction leaves a trivial entry
// unwritten, so that resizing a list reserves room without filling it.
template <class T>
class UnfilledAllocator : public std::pmr::polymorphic_allocator<T> {
 public:
  using std::pmr::polymorphic_allocator<T>::polymorphic_allocator;
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };

  template <class U>
  void construct(U* p) noexcept {
    static_assert(std::is_trivially_default_constructible_v<U>);
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::pmr::polymorphic_allocator<T>::construct(p, std::forward<Args>(args)...);
  }
  UnfilledAllocator select_on_container_copy_construction() const { return UnfilledAllocator(); }
};

}  // namespace kirune::support
