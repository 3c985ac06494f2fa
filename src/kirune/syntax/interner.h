#pragma once
// Per-parse string interner: one arena copy of each distinct short string
// (at most 64 bytes), handed out again whenever the same bytes come back.
// Open addressing with linear probing. The copies live in the arena; the slot
// array lives outside it, so that an outgrown array and the last one, which
// nothing reads once the parse is done, are handed back instead of staying
// resident in the arena. An array of 2 MiB or more is mapped on huge pages of
// its own (one page fault per 2 MiB, as for the arena's first chunk), a
// smaller one comes from calloc. Returned views are valid as long as the arena.
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>

#include "kirune/support/arena_block.h"

namespace kirune::syntax {

class Interner {
 public:
  static constexpr std::size_t kMaxInternedLength = 64;

  // Capacity: the next power of two at or above max(64, text_length / 32).
  Interner(std::pmr::memory_resource* arena, std::size_t text_length);
  // For a text expected to bring about `expected_strings` distinct strings:
  // the smaller of that capacity and the one that holds them below the load
  // that makes the table grow. A text with more grows the table.
  Interner(std::pmr::memory_resource* arena, std::size_t text_length, std::size_t expected_strings);
  Interner(const Interner&) = delete;
  Interner& operator=(const Interner&) = delete;
  ~Interner() { release_slots(); }

  std::string_view intern(std::string_view s);

  // Starts loading the slot that intern(s) will probe first and remembers
  // the hash for that call, so that a caller who knows a string some work
  // before interning it does not wait on the table. Changes no result. The
  // bytes at s.data() must stay as they are until then (views into the
  // sanitized text do).
  void prefetch(std::string_view s);

  std::size_t capacity() const { return capacity_; }
  std::size_t entries() const { return entries_; }

  // Hands the slot array back; the interner must not be used afterwards.
  void release_slots();

  static std::uint64_t hash(std::string_view s);
  static std::size_t initial_capacity(std::size_t text_length);
  static std::size_t initial_capacity(std::size_t text_length, std::size_t expected_strings);

 private:
  struct Slot {
    const char* ptr;
    std::size_t len;
  };

  struct Pending {
    const char* ptr = nullptr;
    std::size_t len = 0;
    std::uint64_t hash = 0;
  };

  // Zeroed slots; `block` holds them when they are mapped.
  static Slot* allocate_slots(std::size_t count, support::ArenaBlock& block);
  static void free_slots(Slot* slots, support::ArenaBlock& block) noexcept;
  std::uint64_t hash_of(std::string_view s) const;
  std::string_view copy(std::string_view s);
  void grow();

  std::pmr::memory_resource* arena_;
  Slot* slots_ = nullptr;
  support::ArenaBlock mapped_;  // slots_, when mapped
  std::size_t capacity_ = 0;
  std::size_t mask_ = 0;
  std::size_t entries_ = 0;
  const char* last_ptr_ = nullptr;
  std::size_t last_len_ = 0;
  Pending pending_[2];
  unsigned next_pending_ = 0;
};

}  // namespace kirune::syntax
