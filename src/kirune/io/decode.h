#pragma once
// Text encodings of input files: decides between UTF-8 and code page 932
// (Shift_JIS as Windows writes it) and turns the latter into UTF-8, once,
// into the buffer the parser will read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/input.h"

namespace kirune::io {

// The public names (kirune/input.h), as the rest of io/ and the command
// write them.
using kirune::Decoded;
using kirune::DecodeError;
using kirune::Encoding;
using kirune::decode;
using kirune::encoding_named;
using Place = kirune::InputPlace;

// Converts code page 932 into `out` (cleared first); on failure, the byte
// offset of the first byte that has no character, and `out` is left empty.
std::optional<std::uint64_t> cp932_to_utf8(std::string_view bytes, std::string& out);

}  // namespace kirune::io
