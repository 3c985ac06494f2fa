// Sanitize. Source bytes in; sanitized text and the reserved-code-point
// warnings out. Every cut falls on an ASCII byte, an LF, a whole 〔 or 〕, or a
// whole sentinel character, so valid UTF-8 stays valid.
#include "kirune/parse/sanitize.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kirune/core/sentinel.h"
#include "kirune/scan/lines.h"
#include "kirune/scan/search.h"
#include "kirune/parse/accent.h"

namespace kirune::parse {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kTortoiseOpen = "\xE3\x80\x94";   // 〔
constexpr std::string_view kTortoiseClose = "\xE3\x80\x95";  // 〕
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";    // U+FFFD

std::string normalize_line_endings(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  std::size_t pos = 0;
  while (pos < t.size()) {
    const std::size_t cr = scan::find_byte(t, pos, 0x0D);
    if (cr == scan::npos) {
      out.append(t.substr(pos));
      break;
    }
    out.append(t.substr(pos, cr - pos));
    out.push_back('\n');
    pos = cr + 1;
    if (pos < t.size() && t[pos] == '\n') ++pos;
  }
  return out;
}

// Calls f(start, end) for every line; end excludes the LF.
template <class F>
void for_each_line(std::string_view t, F&& f) {
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = scan::find_byte(t, start, '\n');
    const std::size_t end = lf == scan::npos ? t.size() : lf;
    if (!f(start, end)) return;
    if (lf == scan::npos) return;
    start = lf + 1;
  }
}

std::string rewrite_accents(std::string_view t, std::size_t first_open, std::vector<AccentRewrite>& rewrites) {
  std::string out;
  out.reserve(t.size());
  std::size_t pos = 0;
  std::size_t open = first_open;
  while (true) {
    if (open == scan::npos) {
      out.append(t.substr(pos));
      break;
    }
    out.append(t.substr(pos, open - pos));
    const std::size_t body = open + kTortoiseOpen.size();
    const std::size_t close = scan::find_substring(t, body, kTortoiseClose);
    if (close == scan::npos) {
      out.append(t.substr(open));
      break;
    }
    out.append(kTortoiseOpen);
    const std::string_view segment = t.substr(body, close - body);
    bool eligible = false;
    for (char c : segment) {
      if (is_accent_mark(static_cast<unsigned char>(c))) {
        eligible = true;
        break;
      }
    }
    if (eligible) {
      decompose_accents(segment, out, &rewrites);
    } else {
      out.append(segment);
    }
    out.append(kTortoiseClose);
    pos = close + kTortoiseClose.size();
    if (pos >= t.size()) break;
    open = scan::find_substring(t, pos, kTortoiseOpen);
  }
  return out;
}

// Records one warning per U+E001–U+E004; returns true when any was found.
bool find_reserved(std::string_view t, std::vector<core::Diagnostic>& diags) {
  const std::size_t before = diags.size();
  std::size_t pos = 0;
  while (true) {
    const std::size_t i = scan::find_byte(t, pos, 0xEE);
    if (i == scan::npos) break;
    if (core::is_sentinel_at(t, i)) {
      const auto start = static_cast<std::uint32_t>(i);
      diags.push_back(core::Diagnostic::source_contains_pua(core::sentinel_code_point(t, i),
                                                             core::Span{start, start + 3}));
    }
    pos = i + 1;
  }
  return diags.size() != before;
}

// The inserted line ends were recorded before the accent rewrites; moves each
// to where it now stands. One merge over both sorted lists.
void shift_inserted_line_ends(SourceEdits& edits) {
  if (edits.inserted_line_ends.empty() || edits.rewrites.empty()) return;
  std::int64_t shrink = 0;  // of the rewrites that end before the current line end
  std::size_t r = 0;
  for (std::uint32_t& at : edits.inserted_line_ends) {
    // A rewrite ends before `at` in the text it was recorded in when its
    // end there (its end now plus everything removed up to it) is at most `at`.
    while (r < edits.rewrites.size() &&
           static_cast<std::int64_t>(edits.rewrites[r].end) + shrink + edits.rewrites[r].shrink <= at) {
      shrink += edits.rewrites[r].shrink;
      ++r;
    }
    at = static_cast<std::uint32_t>(static_cast<std::int64_t>(at) - shrink);
  }
}

}  // namespace

std::string_view strip_leading_boms(std::string_view text) {
  while (text.size() >= 3 && text.substr(0, 3) == kBom) text.remove_prefix(3);
  return text;
}

bool contains_cr(std::string_view text) { return scan::find_byte(text, 0, 0x0D) != scan::npos; }

std::optional<std::string> separate_ruler_lines(std::string_view t, std::vector<std::uint32_t>* inserted) {
  bool any = false;
  for_each_line(t, [&](std::size_t s, std::size_t e) {
    any = scan::is_ruler_line(t.substr(s, e - s));
    return !any;
  });
  if (!any) return std::nullopt;

  std::string out;
  out.reserve(t.size() + 16);
  bool first = true;
  bool previous_has_content = false;
  for_each_line(t, [&](std::size_t s, std::size_t e) {
    const std::string_view line = t.substr(s, e - s);
    if (!first && previous_has_content && scan::is_ruler_line(line)) {
      if (inserted != nullptr) inserted->push_back(static_cast<std::uint32_t>(out.size()));
      out.push_back('\n');
    }
    out.append(line);
    if (e < t.size()) out.push_back('\n');
    previous_has_content = !scan::trim_white_space(line).empty();
    first = false;
    return true;
  });
  return out;
}

namespace {

// Whether any rewrite of sanitize() can apply: a CR, a ruler line, an 〔 or a
// 0xEE lead byte (U+E000–U+EFFF). Most texts have none of them, and then this
// one pass replaces the four searches the rewrites make. It reads the text in
// windows and runs both of its searches over each window while the window is
// in the cache. Only the first ruler byte of a line can start a ruler line:
// that line is checked when nothing but white space stands before the byte,
// and the ruler bytes after it on the same line are passed over.
bool may_rewrite(std::string_view t) {
  constexpr std::size_t kWindow = 16 * 1024;
  std::size_t bytes_from = 0;
  std::size_t line_checked_until = 0;  // the end of the last line checked for a ruler
  for (std::size_t start = 0; start < t.size(); start += kWindow) {
    const std::size_t end = std::min(t.size(), start + kWindow);
    const std::string_view window = t.substr(0, end);
    for (std::size_t i; (i = scan::find_any5(window, bytes_from, '\r', 0xEE, '-', '=', '_')) != scan::npos;) {
      if (t[i] == '\r' || static_cast<unsigned char>(t[i]) == 0xEE) return true;
      bytes_from = i + 1;
      if (i < line_checked_until) continue;
      std::size_t p = i;
      while (p > 0 && t[p - 1] != '\n') {
        const std::size_t w = scan::white_space_before(t, p);
        if (w == 0) break;
        p -= w;
      }
      const std::size_t lf = scan::find_byte(t, i, '\n');
      line_checked_until = lf == scan::npos ? t.size() : lf;
      if ((p == 0 || t[p - 1] == '\n') && scan::is_ruler_line(t.substr(p, line_checked_until - p))) return true;
    }
    bytes_from = std::max(bytes_from, end);
    // An 〔 that starts in this window may end in the next.
    if (scan::find_substring(t.substr(0, std::min(t.size(), end + kTortoiseOpen.size() - 1)), start,
                             kTortoiseOpen) != scan::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

Sanitized sanitize(std::string_view source) {
  Sanitized result;
  result.view = strip_leading_boms(source);
  if (!may_rewrite(result.text())) return result;

  // Each rewrite replaces the working text; `current` always views it.
  auto replace = [&result](std::string&& next) {
    result.buffer = std::move(next);
    result.owned = true;
  };

  if (contains_cr(result.text())) replace(normalize_line_endings(result.text()));

  if (auto ruled = separate_ruler_lines(result.text(), &result.edits.inserted_line_ends)) {
    replace(std::move(*ruled));
  }

  if (const std::size_t open = scan::find_substring(result.text(), 0, kTortoiseOpen);
      open != scan::npos) {
    replace(rewrite_accents(result.text(), open, result.edits.rewrites));
    shift_inserted_line_ends(result.edits);
  }

  if (find_reserved(result.text(), result.diagnostics)) {
    std::string next(result.text());
    for (const core::Diagnostic& d : result.diagnostics) {
      std::memcpy(next.data() + d.span.start, kReplacement.data(), 3);
    }
    replace(std::move(next));
  }
  return result;
}

}  // namespace kirune::parse
