// Illustration lookup for the renderers that embed images. A text names its
// images relative to itself; a name that climbs out of the text's folder or
// starts at the root is refused, so a text cannot pull in arbitrary files.
#include "kirune/io/images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace kirune {

// Splits both paths at either slash and replays their steps on one stack, so ".." can also remove
// a step that came from `folder`. "a/b" with "../c.png" gives "a/c.png"; "a" with "../../c.png"
// meets an empty stack and gives nullopt. The work is on text alone, so links are not seen here.
std::optional<std::string> join_relative(std::string_view folder, std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return std::nullopt;
  std::vector<std::string_view> steps;
  for (std::string_view path : {folder, relative}) {
    while (!path.empty()) {
      const std::size_t cut = path.find_first_of("/\\");
      const std::string_view step = path.substr(0, cut);
      path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
      if (step.empty() || step == ".") continue;
      if (step != "..") {
        steps.push_back(step);
      } else if (steps.empty()) {
        return std::nullopt;  // above the root
      } else {
        steps.pop_back();
      }
    }
  }
  // A name such as "x/.." cancels itself out and names no file.
  if (steps.empty()) return std::nullopt;
  std::string out;
  for (const std::string_view step : steps) {
    if (!out.empty()) out += '/';
    out += step;
  }
  return out;
}

std::optional<std::string> DirectoryImages::read(std::string_view relative_name) const {
  const std::optional<std::string> name = join_relative("", relative_name);
  if (!name) return std::nullopt;
  // Links are resolved first: what they lead to must lie inside the folder.
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::canonical(folder_.empty() ? "." : folder_, ec);
  if (ec) return std::nullopt;
  const std::filesystem::path file = std::filesystem::canonical(folder / *name, ec);
  if (ec) return std::nullopt;
  // Compared step by step, not by character, so "/a/bc" does not count as inside "/a/b". `rest` at
  // its end means the name led to the folder itself.
  const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  if (end != folder.end() || rest == file.end()) return std::nullopt;
  // O_NONBLOCK keeps a FIFO from stalling the open before fstat can refuse it; O_NOFOLLOW fails if
  // the last step has become a link since it was resolved.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::string bytes;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= max_size_;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t used = 0;
    while (ok && used < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (n < 0 && errno == EINTR) continue;
      // Zero here means the file shrank after fstat; the image is refused, not returned short.
      ok = n > 0;
      if (ok) used += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

// Keeps a pointer, so `archive` must outlive this object. "a/b.txt" gives the folder "a/".
ArchiveImages::ArchiveImages(const Archive& archive, std::string_view text_member) : archive_(&archive) {
  const std::size_t slash = text_member.rfind('/');
  if (slash != std::string_view::npos) folder_ = text_member.substr(0, slash + 1);
}

std::optional<std::string> ArchiveImages::read(std::string_view relative_name) const {
  // Here ".." may leave the text's folder, but not the archive's root: "a/b/" with "../c.png"
  // looks up "a/c.png".
  const std::optional<std::string> name = join_relative(folder_, relative_name);
  if (!name) return std::nullopt;
  const ArchiveMember* member = archive_->find(*name);
  if (member == nullptr) return std::nullopt;
  std::string bytes, why;
  if (!archive_->read(*member, bytes, why)) return std::nullopt;
  return bytes;
}

}  // namespace kirune
