#include "kirune/syntax/interner.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace kirune::syntax {
namespace {

// memcmp with a null pointer is undefined even for length 0.
bool same_bytes(const char* stored, std::string_view s) {
  return s.empty() || std::memcmp(stored, s.data(), s.size()) == 0;
}

}  // namespace

std::uint64_t Interner::hash(std::string_view s) {
  std::uint64_t h = 0;
  for (char c : s) {
    h = (std::rotl(h, 5) ^ static_cast<unsigned char>(c)) * 0x517CC1B727220A95ull;
  }
  return h;
}

std::size_t Interner::initial_capacity(std::size_t text_length) {
  return std::bit_ceil(std::max<std::size_t>(64, text_length / 32));
}

std::size_t Interner::initial_capacity(std::size_t text_length, std::size_t expected_strings) {
  // The table grows once it is 7/8 full; a power of two above 8/7 of the
  // expected count holds them all.
  const std::size_t enough = std::bit_ceil(std::max<std::size_t>(64, expected_strings / 7 * 8 + 8));
  return std::min(initial_capacity(text_length), enough);
}

Interner::Interner(std::pmr::memory_resource* arena, std::size_t text_length)
    : arena_(arena), capacity_(initial_capacity(text_length)), mask_(capacity_ - 1) {
  slots_ = allocate_slots(capacity_, mapped_);
}

Interner::Interner(std::pmr::memory_resource* arena, std::size_t text_length, std::size_t expected_strings)
    : arena_(arena), capacity_(initial_capacity(text_length, expected_strings)), mask_(capacity_ - 1) {
  slots_ = allocate_slots(capacity_, mapped_);
}

Interner::Slot* Interner::allocate_slots(std::size_t count, support::ArenaBlock& block) {
  // Zeroed memory is the empty table (a null pointer is all zero bits on
  // every target); a fresh mapping comes zeroed without being written.
  static_assert(std::is_trivially_copyable_v<Slot>);
  constexpr std::size_t kMapped = std::size_t{2} << 20;
  if (count >= kMapped / sizeof(Slot)) {
    block.reset(count * sizeof(Slot));
    return reinterpret_cast<Slot*>(block.data());
  }
  void* slots = std::calloc(count, sizeof(Slot));
  if (slots == nullptr) throw std::bad_alloc();
  return static_cast<Slot*>(slots);
}

void Interner::free_slots(Slot* slots, support::ArenaBlock& block) noexcept {
  if (block.data() != nullptr) {
    block.release();
  } else {
    std::free(slots);
  }
}

std::string_view Interner::copy(std::string_view s) {
  // At least one byte, so that even the empty string gets a non-null pointer.
  auto* bytes = static_cast<char*>(arena_->allocate(s.empty() ? 1 : s.size(), 1));
  if (!s.empty()) std::memcpy(bytes, s.data(), s.size());
  last_ptr_ = bytes;
  last_len_ = s.size();
  return {bytes, s.size()};
}

void Interner::grow() {
  const std::size_t new_capacity = capacity_ * 2;
  const std::size_t new_mask = new_capacity - 1;
  support::ArenaBlock next_block;
  Slot* next = allocate_slots(new_capacity, next_block);
  for (std::size_t i = 0; i < capacity_; ++i) {
    const Slot& old = slots_[i];
    if (old.ptr == nullptr) continue;
    std::size_t j = hash({old.ptr, old.len}) & new_mask;
    while (next[j].ptr != nullptr) j = (j + 1) & new_mask;
    next[j] = old;
  }
  free_slots(slots_, mapped_);
  mapped_ = std::move(next_block);
  slots_ = next;
  capacity_ = new_capacity;
  mask_ = new_mask;
}

void Interner::prefetch(std::string_view s) {
  if (s.size() > kMaxInternedLength) return;
  const std::uint64_t h = hash(s);
  pending_[next_pending_] = Pending{s.data(), s.size(), h};
  next_pending_ ^= 1;
  __builtin_prefetch(&slots_[h & mask_]);
}

// The hash remembered by prefetch for these very bytes, or a fresh one.
std::uint64_t Interner::hash_of(std::string_view s) const {
  for (const Pending& p : pending_) {
    if (p.ptr == s.data() && p.len == s.size() && p.ptr != nullptr) return p.hash;
  }
  return hash(s);
}

std::string_view Interner::intern(std::string_view s) {
  if (last_ptr_ != nullptr && last_len_ == s.size() && same_bytes(last_ptr_, s)) {
    return {last_ptr_, last_len_};
  }
  if (s.size() > kMaxInternedLength) return copy(s);

  const std::uint64_t h = hash_of(s);
  if (entries_ * 8 >= capacity_ * 7) grow();

  std::size_t i = h & mask_;
  while (slots_[i].ptr != nullptr) {
    const Slot& slot = slots_[i];
    if (slot.len == s.size() && same_bytes(slot.ptr, s)) {
      last_ptr_ = slot.ptr;
      last_len_ = slot.len;
      return {slot.ptr, slot.len};
    }
    i = (i + 1) & mask_;
  }
  const std::string_view stored = copy(s);
  slots_[i] = Slot{stored.data(), stored.size()};
  ++entries_;
  return stored;
}

void Interner::release_slots() {
  free_slots(slots_, mapped_);
  slots_ = nullptr;
}

}  // namespace kirune::syntax
