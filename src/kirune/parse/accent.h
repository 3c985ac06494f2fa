#pragma once
// Accent decomposition: inside 〔…〕 an ASCII letter followed by an accent
// mark stands for the accented letter (cafe' → café), and AE& OE& ae& oe&
// stand for the ligatures. Called by sanitize on each eligible segment.
// Also what a segment holds: Latin text, whose brackets plain text leaves out.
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

// An accent segment 〔…〕 of the normalized text that holds Latin text: where
// its two brackets stand. Text between them may be split by inline markup.
struct AccentSegment {
  std::uint32_t open = 0;
  std::uint32_t close = 0;
  friend bool operator==(const AccentSegment&, const AccentSegment&) = default;
};

// Whether the words added so far are Latin text: letters, digits, spaces and
// punctuation of the Latin blocks and combining accents, with at least one
// letter. Each piece added must be whole characters.
class LatinText {
 public:
  void add(std::string_view words);
  bool holds() const { return latin_ && letter_; }
  bool failed() const { return !latin_; }

 private:
  bool latin_ = true;
  bool letter_ = false;
};

}  // namespace kirune::parse
