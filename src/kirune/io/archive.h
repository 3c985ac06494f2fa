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

#include "kirune/input.h"

namespace kirune::io {

// The public names (kirune/input.h), as the rest of io/ and the command
// write them.
using kirune::Archive;
using kirune::ArchiveLimits;
using Member = kirune::ArchiveMember;

// The name a member gets: its raw bytes when they are UTF-8, else decoded
// from code page 932; '\' is taken as a folder separator as in archives made
// on Windows. Empty when the bytes are neither.
std::string member_name(std::string_view raw);

}  // namespace kirune::io
