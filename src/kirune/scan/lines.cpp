// Line predicates. UTF-8 in; lengths, trimmed views and answers out.
#include "kirune/scan/lines.h"

namespace kirune::scan {
namespace {

bool is_ruler_byte(char c) { return c == '-' || c == '=' || c == '_'; }

}  // namespace

std::size_t white_space_at(std::string_view t, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[i + k]); };
  const std::size_t left = t.size() - i;
  const unsigned c = b(0);
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (left < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80) {
    const unsigned x = b(2);
    if (x <= 0x8A || x == 0xA8 || x == 0xA9 || x == 0xAF) return 3;  // U+2000–200A, 2028, 2029, 202F
    return 0;
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// In valid UTF-8 a suffix that spells a whole character is that character.
std::size_t white_space_before(std::string_view t, std::size_t end) {
  if (end == 0) return 0;
  const auto last = static_cast<unsigned char>(t[end - 1]);
  if (last < 0x80) return (last == 0x20 || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
  if (end >= 2 && white_space_at(t, end - 2) == 2) return 2;
  if (end >= 3 && white_space_at(t, end - 3) == 3) return 3;
  return 0;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t s = 0;
  while (s < text.size()) {
    const std::size_t w = white_space_at(text, s);
    if (w == 0) break;
    s += w;
  }
  std::size_t e = text.size();
  while (e > s) {
    const std::size_t w = white_space_before(text, e);
    if (w == 0) break;
    e -= w;
  }
  return text.substr(s, e - s);
}

namespace {

// A run of one of - = _ (only - when `hyphens_from` is below 10) of
// `hyphens_from` bytes or more for -, ten or more for the others.
bool is_ruler(std::string_view line, std::size_t hyphens_from) {
  // Cheap rejection first: after leading white space a ruler starts with - = _.
  std::size_t s = 0;
  while (s < line.size()) {
    const std::size_t w = white_space_at(line, s);
    if (w == 0) break;
    s += w;
  }
  if (s >= line.size() || !is_ruler_byte(line[s])) return false;
  const std::string_view body = trim_white_space(line.substr(s));
  if (body.size() < (body[0] == '-' ? hyphens_from : 10)) return false;
  for (char c : body) {
    if (c != body[0]) return false;
  }
  return true;
}

}  // namespace

bool is_ruler_line(std::string_view line) { return is_ruler(line, 10); }
bool is_short_ruler_line(std::string_view line) { return is_ruler(line, 5); }

bool is_white_space_only(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace kirune::scan
