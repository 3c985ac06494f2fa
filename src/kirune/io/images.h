#pragma once
// Where the illustrations of a text come from: the folder beside a text file,
// or the other members of the zip archive it came in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kirune/io/archive.h"
#include "kirune/types.h"

namespace kirune::io {

// `relative` joined onto `folder`, with "." and empty steps dropped and ".."
// taking one step back; nullopt for an absolute `relative`, or when ".."
// climbs above the root `folder` is relative to, or nothing is left. Steps
// are separated by '/' or '\'.
std::optional<std::string> join_relative(std::string_view folder, std::string_view relative);

// The largest illustration read from a folder, in bytes.
inline constexpr std::uint64_t kMaxImageSize = 50ull << 20;

// Reads illustrations from a folder on disk: regular files only, opened
// without waiting (a FIFO is refused, not read), at most `max_size` bytes,
// and, with every link resolved, inside the folder.
class DirectoryImages final : public ImageSource {
 public:
  explicit DirectoryImages(std::filesystem::path folder, std::uint64_t max_size = kMaxImageSize)
      : folder_(std::move(folder)), max_size_(max_size) {}
  std::optional<std::string> read(std::string_view relative_name) const override;

 private:
  std::filesystem::path folder_;
  std::uint64_t max_size_;
};

// Reads illustrations from the members of an archive, relative to the
// folder of the text member (`text_member`'s name up to its last '/'), never
// from above the archive's root. The archive must outlive this object; one
// thread at a time.
class ArchiveImages final : public ImageSource {
 public:
  ArchiveImages(const Archive& archive, std::string_view text_member);
  std::optional<std::string> read(std::string_view relative_name) const override;

 private:
  const Archive* archive_;
  std::string folder_;
};

}  // namespace kirune::io
