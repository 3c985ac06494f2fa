#pragma once
// The gaiji tables read the other way round, for people looking a gaiji up:
// descriptions by what they start with or hold, descriptions near an
// unknown one, and the JIS X 0213 reference of a code point. The parse
// never uses this.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kirune::parse::classify {

struct CatalogueEntry {
  std::string_view description;  // static storage
  char32_t code_point = 0;
};

// Descriptions that start with `typed`, then those holding it after a
// component separator (＋ ／ ＜ （), each group in byte order; at most
// `limit`. Prefixes are found by binary search; the component search reads
// the table once, and only when the prefixes leave room.
std::vector<CatalogueEntry> find_descriptions(std::string_view typed, std::size_t limit);

// Descriptions sharing the largest part of their and `description`'s
// components (counted with repeats), then nearest
// in length, then in byte order; at most `limit`, none sharing nothing.
std::vector<CatalogueEntry> nearest_descriptions(std::string_view description, std::size_t limit);

// 第3水準1-R-C / 第4水準2-R-C for a code point with a JIS X 0213 cell of its
// own, else U+XXXX.
std::string reference_for(char32_t code_point);

}  // namespace kirune::parse::classify
