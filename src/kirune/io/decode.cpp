// Encoding detection and decoding: one validation pass over the bytes
// decides; UTF-8 stays where it is, code page 932 goes through iconv once.
#include "kirune/io/decode.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "kirune/scan/utf8.h"

namespace kirune::io {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

Decoded failure(std::uint64_t offset, std::string_view what) {
  Decoded d;
  d.error = DecodeError{offset, std::string(what) + " at byte offset " + std::to_string(offset)};
  return d;
}

// An iconv descriptor closed on every path.
class Converter {
 public:
  Converter() : cd_(iconv_open("UTF-8", "CP932")) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<Encoding> encoding_named(std::string_view name) {
  if (name == "auto") return Encoding::automatic;
  if (name == "utf-8") return Encoding::utf8;
  if (name == "cp932") return Encoding::cp932;
  return std::nullopt;
}

std::optional<std::uint64_t> cp932_to_utf8(std::string_view bytes, std::string& out) {
  out.clear();
  Converter converter;
  if (!converter.ok()) return 0;  // the C library lacks the table: nothing decodes
  // Kanji and kana take two bytes in and three out; ASCII one and one. The
  // first size fits a text of double-byte characters; a text of half-width
  // kana (one byte in, three out) grows once, to its exact upper bound.
  out.resize(bytes.size() + bytes.size() / 2 + 4);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  while (in_left > 0) {
    if (iconv(converter.get(), &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      const std::size_t used = static_cast<std::size_t>(to - out.data());
      out.resize(used + in_left * 3 + 4);
      to = out.data() + used;
      to_left = out.size() - used;
      continue;
    }
    // EILSEQ (no such character) or EINVAL (a lead byte at the end).
    const std::uint64_t offset = static_cast<std::uint64_t>(in - bytes.data());
    out.clear();
    return offset;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return std::nullopt;
}

Decoded decode(std::string_view bytes, Encoding encoding, std::string& buffer) {
  std::size_t utf8_valid = 0;
  if (encoding != Encoding::cp932) {
    utf8_valid = scan::valid_utf8_prefix(bytes);
    if (utf8_valid == bytes.size()) return Decoded{bytes, Encoding::utf8, std::nullopt};
    // A byte-order mark says UTF-8 as plainly as a file can.
    if (encoding == Encoding::utf8 || bytes.starts_with(kBom)) return failure(utf8_valid, "not valid UTF-8");
  }
  const std::optional<std::uint64_t> cp932_bad = cp932_to_utf8(bytes, buffer);
  if (!cp932_bad) return Decoded{buffer, Encoding::cp932, std::nullopt};
  if (encoding == Encoding::cp932) return failure(*cp932_bad, "not valid CP932");
  return failure(std::max<std::uint64_t>(utf8_valid, *cp932_bad), "not valid UTF-8 or CP932");
}

}  // namespace kirune::io
