#pragma once
// UTF-8 helpers for callers that take bytes from outside (the command line):
// the pipeline itself requires valid UTF-8 and never decodes text.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kirune::scan {

// Strict validation: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);
// The length of the longest valid prefix of `text`: text.size() when all of
// it is valid, else the offset of the first byte that starts no valid form.
std::size_t valid_utf8_prefix(std::string_view text);

// Appends the UTF-8 form of `cp` (which must be a scalar value) to `out`,
// returning the number of bytes written (1..4). `out` needs room for 4.
std::size_t encode_utf8(std::uint32_t cp, char* out);

}  // namespace kirune::scan
