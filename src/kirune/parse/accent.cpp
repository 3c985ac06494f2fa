#include "kirune/parse/accent.h"

#include <algorithm>
#include <array>

#include "kirune/scan/utf8.h"

namespace kirune::parse {
namespace {

struct AccentKey {
  char letter;
  char mark;
  std::uint32_t cp;
};

// The 110 keys, grouped by mark.
constexpr AccentKey kKeys[] = {
    // acute
    {'A', '\'', 0x00C1}, {'a', '\'', 0x00E1}, {'C', '\'', 0x0106}, {'c', '\'', 0x0107},
    {'E', '\'', 0x00C9}, {'e', '\'', 0x00E9}, {'I', '\'', 0x00CD}, {'i', '\'', 0x00ED},
    {'L', '\'', 0x0139}, {'l', '\'', 0x013A}, {'M', '\'', 0x1E3E}, {'m', '\'', 0x1E3F},
    {'N', '\'', 0x0143}, {'n', '\'', 0x0144}, {'O', '\'', 0x00D3}, {'o', '\'', 0x00F3},
    {'R', '\'', 0x0154}, {'r', '\'', 0x0155}, {'S', '\'', 0x015A}, {'s', '\'', 0x015B},
    {'U', '\'', 0x00DA}, {'u', '\'', 0x00FA}, {'Y', '\'', 0x00DD}, {'y', '\'', 0x00FD},
    {'Z', '\'', 0x0179}, {'z', '\'', 0x017A},
    // grave
    {'A', '`', 0x00C0}, {'a', '`', 0x00E0}, {'E', '`', 0x00C8}, {'e', '`', 0x00E8},
    {'I', '`', 0x00CC}, {'i', '`', 0x00EC}, {'N', '`', 0x01F8}, {'n', '`', 0x01F9},
    {'O', '`', 0x00D2}, {'o', '`', 0x00F2}, {'U', '`', 0x00D9}, {'u', '`', 0x00F9},
    // circumflex
    {'A', '^', 0x00C2}, {'a', '^', 0x00E2}, {'C', '^', 0x0108}, {'c', '^', 0x0109},
    {'E', '^', 0x00CA}, {'e', '^', 0x00EA}, {'G', '^', 0x011C}, {'g', '^', 0x011D},
    {'H', '^', 0x0124}, {'h', '^', 0x0125}, {'I', '^', 0x00CE}, {'i', '^', 0x00EE},
    {'J', '^', 0x0134}, {'j', '^', 0x0135}, {'O', '^', 0x00D4}, {'o', '^', 0x00F4},
    {'S', '^', 0x015C}, {'s', '^', 0x015D}, {'U', '^', 0x00DB}, {'u', '^', 0x00FB},
    // diaeresis
    {'A', ':', 0x00C4}, {'a', ':', 0x00E4}, {'E', ':', 0x00CB}, {'e', ':', 0x00EB},
    {'I', ':', 0x00CF}, {'i', ':', 0x00EF}, {'O', ':', 0x00D6}, {'o', ':', 0x00F6},
    {'U', ':', 0x00DC}, {'u', ':', 0x00FC}, {'y', ':', 0x00FF},
    // tilde
    {'A', '~', 0x00C3}, {'a', '~', 0x00E3}, {'E', '~', 0x1EBC}, {'e', '~', 0x1EBD},
    {'I', '~', 0x0128}, {'i', '~', 0x0129}, {'N', '~', 0x00D1}, {'n', '~', 0x00F1},
    {'O', '~', 0x00D5}, {'o', '~', 0x00F5}, {'U', '~', 0x0168}, {'u', '~', 0x0169},
    // cedilla
    {'C', ',', 0x00C7}, {'c', ',', 0x00E7}, {'S', ',', 0x015E}, {'s', ',', 0x015F},
    {'T', ',', 0x0162}, {'t', ',', 0x0163},
    // macron
    {'A', '_', 0x0100}, {'a', '_', 0x0101}, {'E', '_', 0x0112}, {'e', '_', 0x0113},
    {'I', '_', 0x012A}, {'i', '_', 0x012B}, {'O', '_', 0x014C}, {'o', '_', 0x014D},
    {'U', '_', 0x016A}, {'u', '_', 0x016B},
    // stroke
    {'D', '/', 0x0110}, {'d', '/', 0x0111}, {'h', '/', 0x0127}, {'i', '/', 0x0268},
    {'L', '/', 0x0141}, {'l', '/', 0x0142}, {'O', '/', 0x00D8}, {'o', '/', 0x00F8},
    // ring and special letters
    {'A', '&', 0x00C5}, {'a', '&', 0x00E5}, {'s', '&', 0x00DF}, {'U', '&', 0x016E},
    {'u', '&', 0x016F},
};
static_assert(std::size(kKeys) == 110);

constexpr std::string_view kMarks = "'`^:~,_/&";

// Perfect hash of the two-byte keys: (mark slot, letter) indexes a dense
// 9 × 128 table built at compile time.
constexpr std::array<std::int8_t, 128> kMarkSlot = [] {
  std::array<std::int8_t, 128> slot{};
  slot.fill(-1);
  for (std::size_t i = 0; i < kMarks.size(); ++i) {
    slot[static_cast<unsigned char>(kMarks[i])] = static_cast<std::int8_t>(i);
  }
  return slot;
}();

constexpr std::array<std::array<std::uint32_t, 128>, 9> kTable = [] {
  std::array<std::array<std::uint32_t, 128>, 9> t{};
  for (const AccentKey& k : kKeys) {
    t[kMarkSlot[static_cast<unsigned char>(k.mark)]][static_cast<unsigned char>(k.letter)] = k.cp;
  }
  return t;
}();

// Ligature keys, tested before the two-byte table.
struct Ligature {
  std::string_view key;
  std::string_view utf8;
};
constexpr Ligature kLigatures[] = {
    {"AE&", "\xC3\x86"}, {"OE&", "\xC5\x92"}, {"ae&", "\xC3\xA6"}, {"oe&", "\xC5\x93"}};

}  // namespace

bool is_accent_mark(unsigned char c) { return c < 128 && kMarkSlot[c] >= 0; }

std::uint32_t accent_lookup(unsigned char letter, unsigned char mark) {
  if (letter >= 128 || mark >= 128 || kMarkSlot[mark] < 0) return 0;
  return kTable[kMarkSlot[mark]][letter];
}

void decompose_accents(std::string_view content, std::string& out, std::vector<AccentRewrite>* rewrites) {
  const std::size_t n = content.size();
  // Keys are ASCII: one source character per byte.
  const auto note = [&](std::size_t key_bytes, std::size_t written) {
    if (rewrites == nullptr) return;
    rewrites->push_back({static_cast<std::uint32_t>(out.size()), static_cast<std::uint32_t>(key_bytes - 1),
                         static_cast<std::int32_t>(key_bytes) - static_cast<std::int32_t>(written)});
  };
  std::size_t i = 0;
  while (i < n) {
    if (i + 3 <= n && content[i + 2] == '&') {
      bool matched = false;
      for (const Ligature& lig : kLigatures) {
        if (content.substr(i, 3) == lig.key) {
          out.append(lig.utf8);
          note(3, lig.utf8.size());
          matched = true;
          break;
        }
      }
      if (matched) {
        i += 3;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(content[i]);
    if (i + 2 <= n) {
      if (const std::uint32_t cp = accent_lookup(c, static_cast<unsigned char>(content[i + 1]))) {
        char buf[4];
        const std::size_t written = scan::encode_utf8(cp, buf);
        out.append(buf, written);
        note(2, written);
        i += 2;
        continue;
      }
    }
    const std::size_t len = std::min(scan::utf8_length(c), n - i);
    out.append(content.substr(i, len));
    i += len;
  }
}

void LatinText::add(std::string_view words) {
  for (std::size_t i = 0; latin_ && i < words.size();) {
    const char32_t cp = scan::decode_utf8(words, i);
    letter_ = letter_ || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0xC0 && cp < 0x250) ||
              (cp >= 0x1E00 && cp < 0x1F00);
    latin_ = (cp >= 0x20 && cp < 0x250) || (cp >= 0x300 && cp < 0x370) || (cp >= 0x1E00 && cp < 0x1F00);
  }
}

}  // namespace kirune::parse
