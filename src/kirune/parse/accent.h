#pragma once
// Accent decomposition: inside 〔…〕 an ASCII letter followed by an accent
// mark stands for the accented letter (cafe' → café), and AE& OE& ae& oe&
// stand for the ligatures. Called by sanitize on each eligible segment.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kirune::parse {

// True for the nine accent mark bytes ' ` ^ : ~ , _ / &.
bool is_accent_mark(unsigned char c);

// Code point for the two-byte key (letter, mark), or 0 when it is no key.
std::uint32_t accent_lookup(unsigned char letter, unsigned char mark);

// One character written for a key of several source characters: where it
// ends in the output, how many source characters beyond one it stands for,
// and how many bytes shorter it is than its key (negative when longer).
struct AccentRewrite {
  std::uint32_t end = 0;
  std::uint32_t extra = 0;
  std::int32_t shrink = 0;
};

// Appends the decomposed form of one segment's content (without brackets);
// each rewritten key goes to `rewrites` when given.
void decompose_accents(std::string_view content, std::string& out,
                       std::vector<AccentRewrite>* rewrites = nullptr);

inline std::string decompose_accents(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  decompose_accents(content, out);
  return out;
}

}  // namespace kirune::parse
