// Encoding detection and decoding: one validation pass over the bytes
// decides; UTF-8 stays where it is, code page 932 is converted once, by
// table.
#include "kirune/io/decode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kirune/io/cp932_tables.h"
#include "kirune/scan/search.h"
#include "kirune/scan/utf8.h"

namespace kirune::io {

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

// Inlined: it is the loop body of every character.
// The pair table's words are stored as they lie in memory.
static_assert(std::endian::native == std::endian::little, "the CP932 pair table is laid out little-endian");

[[gnu::always_inline]] inline void put_utf8(std::uint32_t cp, char*& o) {
  if (cp < 0x800) {
    o[0] = static_cast<char>(0xC0 | cp >> 6);
    o[1] = static_cast<char>(0x80 | (cp & 0x3F));
    o += 2;
  } else {
    o[0] = static_cast<char>(0xE0 | cp >> 12);
    o[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    o[2] = static_cast<char>(0x80 | (cp & 0x3F));
    o += 3;
  }
}

// Code page 932 into `out`; at a byte with no character, either stops (the
// offset returned, `out` holding what was converted before it) or, with
// `replaced`, writes U+FFFD for the character it begins and goes on.
//
// The input goes in blocks; before each, `out` is given room for the most a
// block can write (three bytes per input byte, a half-width kana), so the
// loop over characters never checks for room. `out` keeps its size between
// calls, so a buffer used again is not cleared first. A pair is read whole
// in the loop; only the text's last byte is left to the careful path, which
// also takes every byte with no character. Runs of ASCII are copied whole
// once found by the vector search.
std::optional<std::uint64_t> cp932_convert(std::string_view bytes, std::string& out, std::vector<Place>* replaced) {
  constexpr std::size_t kBlock = 64 * 1024;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // A text of kanji and kana, two bytes in and three out, fits the first
  // size; a text of half-width kana grows to its bound as it goes.
  if (out.size() < n + n / 2 + 16) out.resize(n + n / 2 + 16);
  std::size_t used = 0;
  std::size_t i = 0;
  PlaceCursor places;
  while (i < n) {
    const std::size_t end = std::min(n, i + kBlock);
    const std::size_t room = 3 * (end - i) + 8;
    if (out.size() - used < room) out.resize(std::max(out.size() + out.size() / 2, used + room));
    char* o = out.data() + used;
    const std::size_t fast_end = end == n ? n - 1 : end;  // a pair's trail is there to read
    while (i < end) {
      const unsigned c = p[i];
      if (c < 0x80) {
        *o++ = static_cast<char>(c);
        ++i;
        if (i < end && p[i] < 0x80) {
          const std::size_t to = std::min(scan::find_non_ascii(bytes, i), end);
          std::memcpy(o, p + i, to - i);
          o += to - i;
          i = to;
        }
        continue;
      }
      if (i < fast_end) {
        // A pair: one word of UTF-8 stored whole, the pointer moved by its
        // length (the room leaves a byte to spare for the fourth).
        if (const std::uint32_t word = cp932::kPairUtf8[cp932::kRow[c]][p[i + 1]]; word != 0) {
          std::memcpy(o, &word, sizeof word);
          o += word >> 24;
          i += 2;
          // Pairs follow pairs in Japanese prose: two at a time, read as one
          // word, while both are pairs with a character. A byte that leads no
          // pair (ASCII, a half-width kana) has row 0, which holds none, so
          // it ends the run here and is taken above.
          while (i + 2 < fast_end) {
            std::uint32_t four;
            std::memcpy(&four, p + i, sizeof four);
            const std::uint32_t first = cp932::kPairUtf8[cp932::kRow[four & 0xFF]][four >> 8 & 0xFF];
            const std::uint32_t second = cp932::kPairUtf8[cp932::kRow[four >> 16 & 0xFF]][four >> 24];
            if (first == 0 || second == 0) break;
            std::memcpy(o, &first, sizeof first);
            o += first >> 24;
            std::memcpy(o, &second, sizeof second);
            o += second >> 24;
            i += 4;
          }
          continue;
        }
      }
      if (const std::uint32_t single = cp932::kSingle[c]; single != 0xFFFF) {
        put_utf8(single, o);  // a half-width kana
        ++i;
        continue;
      }
      // No character starts here (or a lead byte ends the text).
      used = static_cast<std::size_t>(o - out.data());
      if (replaced == nullptr) {
        out.resize(used);
        return i;
      }
      replaced->push_back(places.at(std::string_view(out.data(), used), i));
      // A lead byte and a byte in the trail range are one character with no
      // mapping; anything else is one stray byte.
      i += i + 1 < n && cp932_lead(static_cast<unsigned char>(c)) && cp932_trail(p[i + 1]) ? 2 : 1;
      std::memcpy(o, kReplacement.data(), kReplacement.size());
      o += kReplacement.size();
    }
    used = static_cast<std::size_t>(o - out.data());
  }
  out.resize(used);
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> cp932_to_utf8(std::string_view bytes, std::string& out) {
  const std::optional<std::uint64_t> bad = cp932_convert(bytes, out, nullptr);
  if (bad) out.clear();
  return bad;
}

}  // namespace kirune::io

namespace kirune {

std::optional<Encoding> encoding_named(std::string_view name) {
  if (name == "auto") return Encoding::automatic;
  if (name == "utf-8") return Encoding::utf8;
  if (name == "cp932") return Encoding::cp932;
  return std::nullopt;
}

Decoded decode(std::string_view bytes, Encoding encoding, std::string& buffer, bool replace_invalid) {
  using namespace io;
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

}  // namespace kirune
