// Encoding detection and decoding: one validation pass over the bytes
// decides; UTF-8 stays where it is, code page 932 goes through iconv once
// (or, where the C library has no CP932, through a generated table).
#include "kirune/io/decode.h"

#if !KIRUNE_CP932_TABLE
#include <iconv.h>
#endif

#include <algorithm>
#include <cerrno>
#include <utility>

#include "kirune/scan/utf8.h"

namespace kirune::io {

#if KIRUNE_CP932_TABLE
// Lead bytes 0x81-0x9F and 0xE0-0xFC by trail bytes 0x40-0xFC
// (generated/cp932_table.cpp); 0: no character.
extern const std::uint16_t kCp932Pairs[60 * 189];
#endif

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Places in UTF-8 text that only grows, read from the start of the input:
// each call reads on from where the last one stopped, so the places of every
// replacement in a text cost one pass over it.
class PlaceCursor {
 public:
  // The place just after `decoded` (the text so far, which starts with what
  // earlier calls saw), at byte `offset` of the input.
  Place at(std::string_view decoded, std::uint64_t offset) {
    if (read_ == 0 && decoded.starts_with(kBom)) read_ = kBom.size();
    for (; read_ < decoded.size(); ++read_) {
      const auto c = static_cast<unsigned char>(decoded[read_]);
      // A CR ends a line at once; an LF right after it is the same line end.
      if (c == '\r' || (c == '\n' && !after_cr_)) {
        ++place_.line;
        place_.column = 1;
      } else if (c != '\n' && (c & 0xC0) != 0x80) {
        ++place_.column;
      }
      after_cr_ = c == '\r';
    }
    place_.offset = offset;
    return place_;
  }

 private:
  std::size_t read_ = 0;
  bool after_cr_ = false;
  Place place_;
};

Place place_after(std::string_view decoded, std::uint64_t offset) { return PlaceCursor().at(decoded, offset); }

Decoded failure(const Place& at, std::string_view what) {
  Decoded d;
  d.error = DecodeError{at.offset, std::string(what) + " at line " + std::to_string(at.line) + ", column " +
                                       std::to_string(at.column) + " (byte offset " + std::to_string(at.offset) + ")"};
  return d;
}

#if !KIRUNE_CP932_TABLE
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
#endif

// UTF-8 with each invalid sequence replaced, into `out`.
void utf8_replacing(std::string_view bytes, std::string& out, std::vector<Place>& replaced) {
  out.clear();
  out.reserve(bytes.size() + 16);
  std::size_t at = 0;
  PlaceCursor places;
  while (at < bytes.size()) {
    const std::size_t valid = scan::valid_utf8_prefix(bytes.substr(at));
    out.append(bytes.substr(at, valid));
    at += valid;
    if (at == bytes.size()) break;
    replaced.push_back(places.at(out, at));
    out.append(kReplacement);
    at += scan::invalid_utf8_length(bytes.substr(at));
  }
}

bool cp932_lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool cp932_trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

#if KIRUNE_CP932_TABLE
// The character `bytes` starts with and the bytes it takes; 0 bytes for none.
std::pair<char32_t, std::size_t> cp932_char(std::string_view bytes) {
  const auto b = static_cast<unsigned char>(bytes[0]);
  if (b < 0x80) return {b, 1};
  if (b >= 0xA1 && b <= 0xDF) return {0xFF61 + (b - 0xA1), 1};
  if (!cp932_lead(b) || bytes.size() < 2) return {0, 0};
  const auto t = static_cast<unsigned char>(bytes[1]);
  if (t < 0x40 || t > 0xFC) return {0, 0};
  const std::size_t row = b <= 0x9F ? b - 0x81 : b - 0xE0 + 31;
  const char32_t c = kCp932Pairs[row * 189 + (t - 0x40)];
  return {c, c == 0 ? 0 : 2};
}

// As the iconv version below.
std::optional<std::uint64_t> cp932_convert(std::string_view bytes, std::string& out, std::vector<Place>* replaced) {
  out.clear();
  out.reserve(bytes.size() + bytes.size() / 2 + 4);
  PlaceCursor places;
  char utf8[4];
  for (std::size_t at = 0; at < bytes.size();) {
    const auto [c, used] = cp932_char(bytes.substr(at));
    if (used != 0) {
      out.append(utf8, scan::encode_utf8(c, utf8));
      at += used;
      continue;
    }
    if (replaced == nullptr) return at;
    replaced->push_back(places.at(out, at));
    const bool pair = bytes.size() - at >= 2 && cp932_lead(static_cast<unsigned char>(bytes[at])) &&
                      cp932_trail(static_cast<unsigned char>(bytes[at + 1]));
    at += pair ? 2 : 1;
    out.append(kReplacement);
  }
  return std::nullopt;
}
#else
// Code page 932 into `out`; at a byte with no character, either stops (the
// offset returned, `out` holding what was converted before it) or, with
// `replaced`, writes U+FFFD for the character it begins and goes on.
std::optional<std::uint64_t> cp932_convert(std::string_view bytes, std::string& out, std::vector<Place>* replaced) {
  out.clear();
  Converter converter;
  if (!converter.ok()) return 0;  // the C library lacks the table: nothing decodes
  // Kanji and kana take two bytes in and three out; ASCII one and one. The
  // first size fits a text of double-byte characters; a text of half-width
  // kana (one byte in, three out) grows once, to its exact upper bound.
  out.resize(bytes.size() + bytes.size() / 2 + 4);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t used = 0;
  PlaceCursor places;
  while (in_left > 0) {
    char* to = out.data() + used;
    std::size_t to_left = out.size() - used;
    const std::size_t rc = iconv(converter.get(), &in, &in_left, &to, &to_left);
    used = static_cast<std::size_t>(to - out.data());
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(used + in_left * 3 + 4);
      continue;
    }
    // EILSEQ (no such character) or EINVAL (a lead byte at the end).
    const std::uint64_t offset = static_cast<std::uint64_t>(in - bytes.data());
    if (replaced == nullptr) {
      out.resize(used);
      return offset;
    }
    replaced->push_back(places.at(std::string_view(out.data(), used), offset));
    const bool pair = in_left >= 2 && cp932_lead(static_cast<unsigned char>(in[0])) &&
                      cp932_trail(static_cast<unsigned char>(in[1]));
    const std::size_t skip = pair ? 2 : 1;
    in += skip;
    in_left -= skip;
    if (out.size() - used < kReplacement.size()) out.resize(used + in_left * 3 + 8);
    out.replace(used, kReplacement.size(), kReplacement);
    used += kReplacement.size();
  }
  out.resize(used);
  return std::nullopt;
}
#endif

}  // namespace

std::optional<Encoding> encoding_named(std::string_view name) {
  if (name == "auto") return Encoding::automatic;
  if (name == "utf-8") return Encoding::utf8;
  if (name == "cp932") return Encoding::cp932;
  return std::nullopt;
}

std::optional<std::uint64_t> cp932_to_utf8(std::string_view bytes, std::string& out) {
  const std::optional<std::uint64_t> bad = cp932_convert(bytes, out, nullptr);
  if (bad) out.clear();
  return bad;
}

Decoded decode(std::string_view bytes, Encoding encoding, std::string& buffer, bool replace_invalid) {
  std::size_t utf8_valid = 0;
  bool utf8_only = encoding == Encoding::utf8;
  if (encoding != Encoding::cp932) {
    utf8_valid = scan::valid_utf8_prefix(bytes);
    if (utf8_valid == bytes.size()) return Decoded{bytes, Encoding::utf8, std::nullopt, {}};
    // A byte-order mark says UTF-8 as plainly as a file can.
    utf8_only = utf8_only || bytes.starts_with(kBom);
  }
  if (utf8_only) {
    if (!replace_invalid) return failure(place_after(bytes.substr(0, utf8_valid), utf8_valid), "not valid UTF-8");
    Decoded d{{}, Encoding::utf8, std::nullopt, {}};
    utf8_replacing(bytes, buffer, d.replaced);
    d.text = buffer;
    return d;
  }
  const std::optional<std::uint64_t> cp932_bad = cp932_convert(bytes, buffer, nullptr);
  if (!cp932_bad) return Decoded{buffer, Encoding::cp932, std::nullopt, {}};
  // Neither reads it all: the encoding that reads further is the text's.
  const bool as_utf8 = encoding == Encoding::automatic && utf8_valid >= *cp932_bad;
  if (replace_invalid) {
    Decoded d{{}, as_utf8 ? Encoding::utf8 : Encoding::cp932, std::nullopt, {}};
    if (as_utf8) {
      utf8_replacing(bytes, buffer, d.replaced);
    } else {
      cp932_convert(bytes, buffer, &d.replaced);
    }
    d.text = buffer;
    return d;
  }
  const std::string_view what = encoding == Encoding::cp932 ? "not valid CP932" : "not valid UTF-8 or CP932";
  const Place at = as_utf8 ? place_after(bytes.substr(0, utf8_valid), utf8_valid)
                           : place_after(buffer, *cp932_bad);
  buffer.clear();
  return failure(at, what);
}

}  // namespace kirune::io
