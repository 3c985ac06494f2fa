// Illustration lookup for the renderers that embed images. A text names its
// images relative to itself; a name that climbs out of the text's folder or
// starts at the root is refused, so a text cannot pull in arbitrary files.
#include "kirune/io/images.h"

#include <vector>

#include "kirune/io/files.h"

namespace kirune::io {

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
  std::string bytes, why;
  if (!read_file((folder_ / *name).string(), bytes, why, max_size_)) return std::nullopt;
  return bytes;
}

ArchiveImages::ArchiveImages(const Archive& archive, std::string_view text_member) : archive_(&archive) {
  const std::size_t slash = text_member.rfind('/');
  if (slash != std::string_view::npos) folder_ = text_member.substr(0, slash + 1);
}

std::optional<std::string> ArchiveImages::read(std::string_view relative_name) const {
  const std::optional<std::string> name = join_relative(folder_, relative_name);
  if (!name) return std::nullopt;
  const Member* member = archive_->find(*name);
  if (member == nullptr) return std::nullopt;
  std::string bytes, why;
  if (!archive_->read(*member, bytes, why)) return std::nullopt;
  return bytes;
}

}  // namespace kirune::io
