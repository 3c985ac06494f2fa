#pragma once
// Where the illustrations of a text come from: the folder beside a text file,
// or the other members of the zip archive it came in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kirune/input.h"
#include "kirune/io/archive.h"

namespace kirune::io {

// `relative` joined onto `folder`, with "." and empty steps dropped and ".."
// taking one step back; nullopt for an absolute `relative`, or when ".."
// climbs above the root `folder` is relative to, or nothing is left. Steps
// are separated by '/' or '\'.
std::optional<std::string> join_relative(std::string_view folder, std::string_view relative);

// The public names (kirune/input.h), as the rest of io/ and the command
// write them.
using kirune::ArchiveImages;
using kirune::DirectoryImages;
using kirune::kMaxImageSize;

}  // namespace kirune::io
