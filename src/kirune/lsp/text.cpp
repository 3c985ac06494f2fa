// Open texts: client changes applied in place, line starts kept per edit,
// positions converted between the client's units and code points.
#include "kirune/lsp/text.h"

#include <algorithm>
#include <numeric>

namespace kirune::lsp {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Units the client counts for the character starting with `lead`.
std::uint32_t units(unsigned char lead, std::size_t bytes, Encoding encoding) {
  if (encoding == Encoding::utf8) return static_cast<std::uint32_t>(bytes);
  return lead >= 0xF0 ? 2 : 1;  // beyond the BMP: a surrogate pair
}

// Whether a line starts at `p` of `text`: after an LF, or after a CR that no
// LF follows.
bool starts_line(std::string_view text, std::size_t p) {
  if (p == 0 || p > text.size()) return p == 0;
  const char before = text[p - 1];
  return before == '\n' || (before == '\r' && (p == text.size() || text[p] != '\n'));
}

void append_starts(std::string_view text, std::size_t from, std::size_t to, std::vector<std::uint32_t>& out) {
  for (std::size_t p = std::max<std::size_t>(from, 1); p <= to && p <= text.size(); ++p) {
    if (starts_line(text, p)) out.push_back(static_cast<std::uint32_t>(p));
  }
}

}  // namespace

OpenText::OpenText(std::string text) { replace_all(std::move(text)); }

void OpenText::replace_all(std::string text) {
  text_ = std::move(text);
  starts_.clear();
  starts_.push_back(0);
  append_starts(text_, 1, text_.size(), starts_);
  ++edits_;
}

std::size_t OpenText::line_end(std::uint32_t line) const {
  std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] : text_.size();
  if (end > starts_[line] && text_[end - 1] == '\n') --end;
  if (end > starts_[line] && text_[end - 1] == '\r') --end;
  return end;
}

std::string_view OpenText::line_text(std::uint32_t line) const {
  if (line >= starts_.size()) return {};
  return std::string_view(text_).substr(starts_[line], line_end(line) - starts_[line]);
}

std::size_t OpenText::column_origin(std::uint32_t line) const {
  std::size_t p = starts_[line];
  if (line == 0) {
    while (std::string_view(text_).substr(p).starts_with(kBom)) p += kBom.size();
  }
  return p;
}

std::uint32_t OpenText::units_before_origin(Encoding encoding) const {
  const auto boms = static_cast<std::uint32_t>(column_origin(0) / kBom.size());
  return encoding == Encoding::utf8 ? boms * static_cast<std::uint32_t>(kBom.size()) : boms;
}

std::size_t OpenText::offset(LspPosition at, Encoding encoding) const {
  if (at.line >= starts_.size()) return text_.size();
  const std::size_t end = line_end(at.line);
  std::size_t p = starts_[at.line];
  std::uint32_t counted = 0;
  while (p < end) {
    const auto lead = static_cast<unsigned char>(text_[p]);
    const std::size_t n = std::min(end - p, utf8_length(lead));
    const std::uint32_t u = units(lead, n, encoding);
    // A position inside the character stays at its start.
    if (counted + u > at.character) break;
    counted += u;
    p += n;
  }
  return p;
}

void OpenText::replace(LspPosition from, LspPosition to, std::string_view with, Encoding encoding) {
  std::size_t a = offset(from, encoding);
  std::size_t b = offset(to, encoding);
  if (b < a) std::swap(a, b);
  // Line starts before a, and those after b + 1, are untouched (a start is
  // decided by the bytes on both sides of it); those between are found
  // again in the new bytes.
  const auto first = std::lower_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(std::max<std::size_t>(a, 1)));
  const auto last = std::upper_bound(first, starts_.end(), static_cast<std::uint32_t>(b + 1));
  std::vector<std::uint32_t> tail(last, starts_.end());
  starts_.erase(first, starts_.end());
  text_.replace(a, b - a, with);
  append_starts(text_, std::max<std::size_t>(a, 1), a + with.size() + 1, starts_);
  const std::int64_t delta = static_cast<std::int64_t>(with.size()) - static_cast<std::int64_t>(b - a);
  for (const std::uint32_t s : tail) {
    const auto moved = static_cast<std::uint32_t>(static_cast<std::int64_t>(s) + delta);
    if (moved > a + with.size() + 1) starts_.push_back(moved);
  }
  ++edits_;
}

Position OpenText::source_position(LspPosition at, Encoding encoding) const {
  if (at.line >= starts_.size()) {
    const auto last = static_cast<std::uint32_t>(starts_.size() - 1);
    return source_position({last, 0xFFFFFFFFu}, encoding);
  }
  const std::size_t target = offset(at, encoding);
  std::uint32_t column = 1;
  for (std::size_t p = column_origin(at.line); p < target; p += utf8_length(static_cast<unsigned char>(text_[p]))) {
    ++column;
  }
  return Position{at.line + 1, column};
}

std::vector<LspPosition> OpenText::client_positions(std::span<const Position> positions, Encoding encoding) const {
  std::vector<std::uint32_t> order(positions.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    const Position& a = positions[x];
    const Position& b = positions[y];
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  std::vector<LspPosition> out(positions.size());
  // A cursor on one line: the byte, the code-point column and the units
  // before it; it moves forward only.
  std::uint32_t line = 0xFFFFFFFFu;
  std::size_t p = 0, end = 0;
  std::uint32_t column = 1, counted = 0;
  for (const std::uint32_t i : order) {
    const Position& want = positions[i];
    const std::uint32_t l = want.line == 0 ? 0 : std::min<std::uint32_t>(want.line - 1, static_cast<std::uint32_t>(starts_.size() - 1));
    if (l != line) {
      line = l;
      p = column_origin(l);
      end = line_end(l);
      column = 1;
      counted = 0;
    }
    while (column < want.column && p < end) {
      const auto lead = static_cast<unsigned char>(text_[p]);
      const std::size_t n = std::min(end - p, utf8_length(lead));
      counted += units(lead, n, encoding);
      p += n;
      ++column;
    }
    out[i] = LspPosition{l, counted + (l == 0 ? units_before_origin(encoding) : 0)};
  }
  return out;
}

}  // namespace kirune::lsp
