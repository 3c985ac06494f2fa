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

// The public names (kirune/input.h), as the rest of io/ and the command
// write them.
using kirune::ArchiveImages;
using kirune::DirectoryImages;
using kirune::join_relative;
using kirune::kMaxImageSize;

}  // namespace kirune::io
