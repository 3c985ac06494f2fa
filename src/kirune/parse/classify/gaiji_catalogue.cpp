// The description and men-ku-ten tables indexed for look-ups by people.
// Tables in; sorted views of them out: the descriptions' order comes with
// the generated tables, the men-ku-ten table's by code point is built once
// per process (4,329 rows).
#include "kirune/parse/classify/gaiji_catalogue.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <span>
#include <utility>

#include "kirune/parse/classify/gaiji_tables.h"

namespace kirune::parse::classify {
namespace {

using gaiji_tables::GaijiTable;

std::string_view key_of(const GaijiTable& t, std::uint32_t slot) {
  return {t.keys + t.slots[slot].key_offset, t.slots[slot].key_length};
}

// The description table's slots in byte order of their keys, as the
// generator wrote them.
std::span<const std::uint32_t> sorted_descriptions() {
  return {gaiji_tables::descriptions_in_key_order(), gaiji_tables::descriptions().size};
}

CatalogueEntry entry(std::uint32_t slot) {
  const GaijiTable& t = gaiji_tables::descriptions();
  return {key_of(t, slot), static_cast<char32_t>(t.slots[slot].first)};
}

constexpr std::array<std::string_view, 6> kSeparators = {"＋", "／", "＜", "（", "）", "、"};

// Whether `text` starts with a separator, and its length.
std::size_t separator_at(std::string_view text) {
  for (std::string_view s : kSeparators) {
    if (text.starts_with(s)) return s.size();
  }
  return 0;
}

// The components of a description: the text between separators.
std::vector<std::string_view> components(std::string_view d) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < d.size();) {
    if (const std::size_t n = separator_at(d.substr(i)); n > 0) {
      if (i > start) out.push_back(d.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < d.size()) out.push_back(d.substr(start));
  return out;
}

// Whether `typed` stands in `key` right after a separator.
bool holds_component(std::string_view key, std::string_view typed) {
  for (std::size_t at = key.find(typed, 1); at != std::string_view::npos; at = key.find(typed, at + 1)) {
    for (std::string_view s : kSeparators) {
      if (at >= s.size() && key.substr(at - s.size(), s.size()) == s) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<CatalogueEntry> find_descriptions(std::string_view typed, std::size_t limit) {
  std::vector<CatalogueEntry> out;
  if (limit == 0) return out;
  const GaijiTable& t = gaiji_tables::descriptions();
  const std::span<const std::uint32_t> order = sorted_descriptions();
  auto it = std::lower_bound(order.begin(), order.end(), typed,
                             [&](std::uint32_t slot, std::string_view v) { return key_of(t, slot) < v; });
  for (; it != order.end() && out.size() < limit && key_of(t, *it).starts_with(typed); ++it) out.push_back(entry(*it));
  if (out.size() >= limit || typed.empty()) return out;
  for (const std::uint32_t slot : order) {
    const std::string_view key = key_of(t, slot);
    if (!key.starts_with(typed) && holds_component(key, typed)) {
      out.push_back(entry(slot));
      if (out.size() >= limit) break;
    }
  }
  return out;
}

std::vector<CatalogueEntry> nearest_descriptions(std::string_view description, std::size_t limit) {
  std::vector<CatalogueEntry> out;
  // Components as a sorted multiset: 木＋木＋木 shares three with 木＋木＋木＋木.
  std::vector<std::string_view> wanted = components(description);
  std::sort(wanted.begin(), wanted.end());
  if (wanted.empty() || limit == 0) return out;
  struct Scored {
    std::size_t shared;
    std::size_t total;  // components of both
    std::size_t length_gap;
    std::uint32_t slot;
  };
  std::vector<Scored> scored;
  const GaijiTable& t = gaiji_tables::descriptions();
  for (const std::uint32_t slot : sorted_descriptions()) {
    const std::string_view key = key_of(t, slot);
    // Most keys hold none of the components: one substring search each
    // rules them out before the key is split.
    if (std::none_of(wanted.begin(), wanted.end(), [&](std::string_view c) { return key.find(c) != key.npos; })) {
      continue;
    }
    std::vector<std::string_view> parts = components(key);
    std::sort(parts.begin(), parts.end());
    std::size_t shared = 0;
    for (auto w = wanted.begin(), p = parts.begin(); w != wanted.end() && p != parts.end();) {
      if (*w < *p) {
        ++w;
      } else if (*p < *w) {
        ++p;
      } else {
        ++shared, ++w, ++p;
      }
    }
    if (shared == 0) continue;
    const std::size_t gap = key.size() > description.size() ? key.size() - description.size() : description.size() - key.size();
    scored.push_back({shared, wanted.size() + parts.size(), gap, slot});
  }
  const std::size_t n = std::min(limit, scored.size());
  // Slots are visited in byte order, so a stable order keeps it for ties.
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(n), scored.end(),
                    [&](const Scored& a, const Scored& b) {
                      // The larger share of both descriptions' components
                      // (2 * shared / total) first.
                      if (a.shared * b.total != b.shared * a.total) return a.shared * b.total > b.shared * a.total;
                      if (a.length_gap != b.length_gap) return a.length_gap < b.length_gap;
                      return key_of(t, a.slot) < key_of(t, b.slot);
                    });
  for (std::size_t i = 0; i < n; ++i) out.push_back(entry(scored[i].slot));
  return out;
}

std::string reference_for(char32_t code_point) {
  // The men-ku-ten table by code point; of two cells with one code point the
  // first key in byte order (第3水準 before 第4水準).
  static const std::vector<std::pair<char32_t, std::uint32_t>> by_code_point = [] {
    const GaijiTable& t = gaiji_tables::men_ku_ten();
    std::vector<std::pair<char32_t, std::uint32_t>> out;
    out.reserve(t.size);
    for (std::uint32_t i = 0; i < t.size; ++i) out.emplace_back(static_cast<char32_t>(t.slots[i].first), i);
    std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : key_of(t, a.second) < key_of(t, b.second);
    });
    return out;
  }();
  const auto it = std::lower_bound(by_code_point.begin(), by_code_point.end(), code_point,
                                   [](const auto& e, char32_t cp) { return e.first < cp; });
  if (it != by_code_point.end() && it->first == code_point) {
    return std::string(key_of(gaiji_tables::men_ku_ten(), it->second));
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(code_point));
  return buf;
}

}  // namespace kirune::parse::classify
