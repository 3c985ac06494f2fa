#pragma once
// Zip archives read from bytes in memory: the member list, the limits that
// refuse an archive before anything is inflated, and members read whole
// under a cap. Nothing is ever written to disk.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;

namespace kirune::io {

struct ArchiveLimits {
  // The most all members together may inflate to.
  std::uint64_t total_size = std::uint64_t{1} << 32;
  // The most one member may inflate to per byte it takes in the archive,
  // once it inflates to more than `ratio_floor` bytes: a small repetitive
  // text compresses well beyond the ratio and is no danger.
  std::uint64_t ratio = 200;
  std::uint64_t ratio_floor = std::uint64_t{1} << 20;
};

struct Member {
  std::string name;  // UTF-8 (names in code page 932 are decoded), folders joined by '/'
  std::uint64_t index = 0;
  std::uint64_t size = 0;             // declared inflated size
  std::uint64_t compressed_size = 0;  // declared size in the archive
  bool is_text = false;               // the name ends in ".txt" (any case)
};

class Archive {
 public:
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Opens the archive held in `bytes`, which must outlive it. Refuses (null,
  // with the reason in `why`) a broken archive and one whose declared sizes
  // break `limits`. Folder entries are left out of the member list.
  static std::unique_ptr<Archive> open(std::string_view bytes, std::string& why, const ArchiveLimits& limits = {});

  // Members in archive order.
  const std::vector<Member>& members() const noexcept { return members_; }
  // The member named exactly `name`, or null.
  const Member* find(std::string_view name) const;

  // Inflates `member` into `out` (replacing its contents). Reads no more
  // than the declared size, so an archive that lies about its sizes is
  // caught while inflating; false with the reason in `why` for that, a
  // checksum mismatch, an encrypted member, or a stream libzip cannot read.
  // One thread at a time: reading moves the archive's state.
  bool read(const Member& member, std::string& out, std::string& why) const;

 private:
  Archive() = default;
  zip* archive_ = nullptr;
  std::vector<Member> members_;
  std::unordered_map<std::string_view, std::size_t> by_name_;
};

// The name a member gets: its raw bytes when they are UTF-8, else decoded
// from code page 932; '\' is taken as a folder separator as in archives made
// on Windows. Empty when the bytes are neither.
std::string member_name(std::string_view raw);

}  // namespace kirune::io
