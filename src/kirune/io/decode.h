#pragma once
// Text encodings of input files: decides between UTF-8 and code page 932
// (Shift_JIS as Windows writes it) and turns the latter into UTF-8, once,
// into the buffer the parser will read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kirune::io {

enum class Encoding : std::uint8_t {
  automatic,  // UTF-8 when the bytes are valid UTF-8, else code page 932
  utf8,
  cp932,
};

// "auto", "utf-8" or "cp932" (the command's --encoding values); nullopt for
// anything else.
std::optional<Encoding> encoding_named(std::string_view name);

// A place in the input as an editor shows it: lines and columns from 1,
// columns in characters, CRLF or a lone CR one line end, a leading
// byte-order mark not counted; and the byte offset.
struct Place {
  std::uint64_t offset = 0;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  friend bool operator==(const Place&, const Place&) = default;
};

// Why bytes could not be decoded: one line without the file's name, e.g.
// "not valid UTF-8 or CP932 at line 3, column 5 (byte offset 17)".
struct DecodeError {
  std::uint64_t offset = 0;  // the first byte that could not be decoded
  std::string message;
};

// The UTF-8 text of some input bytes, always valid UTF-8 (fuzz_input checks
// it). `text` is a view of the input itself when it was UTF-8 already, else
// of the caller's buffer.
struct Decoded {
  std::string_view text;
  Encoding encoding = Encoding::utf8;  // what the bytes were read as
  std::optional<DecodeError> error;    // set: `text` is empty
  // With replacement: where each invalid sequence was, in text order; each
  // became one U+FFFD.
  std::vector<Place> replaced;
};

// Decodes `bytes` as `encoding`. UTF-8 is checked in one pass and returned
// in place; code page 932 is converted into `buffer` (cleared first, its
// capacity kept), which must outlive the returned view. In automatic mode
// bytes that are valid in neither encoding are reported where the encoding
// that reads further stops; with `replace_invalid` they are read in that
// encoding instead, each invalid sequence becoming U+FFFD.
Decoded decode(std::string_view bytes, Encoding encoding, std::string& buffer, bool replace_invalid = false);

// Converts code page 932 into `out` (cleared first); on failure, the byte
// offset of the first byte that has no character, and `out` is left empty.
std::optional<std::uint64_t> cp932_to_utf8(std::string_view bytes, std::string& out);

}  // namespace kirune::io
