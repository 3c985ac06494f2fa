// Gaiji recognition and resolution. One ※［＃…］ frame in; a Gaiji node or
// nothing out (nothing lets the caller read the bracket as an annotation).
#include "kirune/parse/classify/gaiji.h"

#include <array>
#include <cstdio>

#include "kirune/core/sentinel.h"
#include "kirune/parse/classify/gaiji_tables.h"
#include "kirune/scan/search.h"
#include "kirune/scan/utf8.h"
#include "kirune/scan/lines.h"

namespace kirune::parse::classify {
namespace {

using core::PairKind;

constexpr std::string_view kIdeographicComma = "、";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

unsigned hex_value(char c) {
  if (c <= '9') return static_cast<unsigned>(c - '0');
  if (c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return static_cast<unsigned>(c - 'a' + 10);
}

// A "U+" reference (tried after the two tables): "U+" then hexadecimal, 3
// to 8 bytes in all.
std::optional<char32_t> u_plus_value(std::string_view r) {
  if (r.size() < 3 || r.size() > 8 || !r.starts_with("U+")) return std::nullopt;
  std::string_view rest = r.substr(2);
  if (rest == "+" || rest == "-") return std::nullopt;
  if (rest.starts_with("+")) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : rest) {
    if (!is_hex(c)) return std::nullopt;
    value = value * 16 + hex_value(c);  // at most six digits: no overflow
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  // U+E001–U+E004 are the sentinels of the normalized text: a reference to
  // one would put a sentinel into the output, so it resolves like an invalid
  // reference (through the description).
  if (core::is_sentinel(value)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// The one character `s` consists of, or nothing.
std::optional<char32_t> single_character(std::string_view s) {
  if (s.empty() || scan::utf8_length(static_cast<unsigned char>(s[0])) != s.size()) return std::nullopt;
  std::size_t i = 0;
  return scan::decode_utf8(s, i);
}

}  // namespace

bool is_plain_reference(std::string_view r) {
  if (r.starts_with("U+")) {
    const std::string_view hex = r.substr(2);
    if (hex.empty() || hex.size() > 6) return false;
    for (char c : hex) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  std::string_view code = r;
  constexpr std::string_view kDai = "第", kSuijun = "水準";
  if (r.starts_with(kDai)) {
    std::string_view after = r.substr(kDai.size());
    while (!after.empty() && is_digit(after.front())) after.remove_prefix(1);
    if (after.starts_with(kSuijun)) code = after.substr(kSuijun.size());
  }
  if (code.empty()) return false;
  bool digit = false;
  for (char c : code) {
    if (is_digit(c)) {
      digit = true;
    } else if (c != '-') {
      return false;
    }
  }
  return digit;
}

namespace {

// A number of one to three decimal digits at the front of `s`, passed.
std::optional<unsigned> take_number(std::string_view& s) {
  unsigned value = 0;
  std::size_t n = 0;
  while (n < s.size() && n < 3 && is_digit(s[n])) value = value * 10 + static_cast<unsigned>(s[n++] - '0');
  if (n == 0 || (n < s.size() && is_digit(s[n]))) return std::nullopt;
  s.remove_prefix(n);
  return value;
}

// A plane-row-cell code written without its 第N水準 (1-7-82, 2-12-3) as the
// key the JIS X 0213 tables use (第3水準1-7-82), written into `buf`.
std::optional<std::string_view> plane_row_cell_key(std::string_view code, std::array<char, 32>& buf) {
  const auto plane = take_number(code);
  if (!plane || (*plane != 1 && *plane != 2) || !code.starts_with("-")) return std::nullopt;
  code.remove_prefix(1);
  const auto row = take_number(code);
  if (!row || !code.starts_with("-")) return std::nullopt;
  code.remove_prefix(1);
  const auto cell = take_number(code);
  if (!cell || !code.empty() || *row < 1 || *row > 94 || *cell < 1 || *cell > 94) return std::nullopt;
  const int n = std::snprintf(buf.data(), buf.size(), "%s%u-%u-%u", *plane == 1 ? "第3水準" : "第4水準", *plane, *row,
                              *cell);
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
  return std::string_view(buf.data(), static_cast<std::size_t>(n));
}

// One code: the whole reference in strict reading, one of its parts in
// lenient reading.
std::optional<syntax::GaijiResolution> resolve_code(std::string_view code, bool codes) {
  using syntax::GaijiResolution;
  std::array<char, 32> buf;
  std::string_view key = code;
  if (codes && !code.starts_with("第") && !code.starts_with("U+")) {
    const auto k = plane_row_cell_key(code, buf);
    if (!k) return std::nullopt;
    key = *k;
  }
  if (const auto* hit = gaiji_tables::lookup(gaiji_tables::combining(), key)) {
    return GaijiResolution::pair(hit->first, hit->second);
  }
  if (const auto* hit = gaiji_tables::lookup(gaiji_tables::men_ku_ten(), key)) return GaijiResolution::one(hit->first);
  if (const auto cp = u_plus_value(code)) return GaijiResolution::one(*cp);
  return std::nullopt;
}

// The reference's parts between 、, white space trimmed, each passed to
// `each` until it returns true.
template <class F>
bool any_part(std::string_view reference, F&& each) {
  for (std::size_t from = 0;;) {
    const std::size_t comma = scan::find_substring(reference, from, kIdeographicComma);
    const std::size_t to = comma == scan::npos ? reference.size() : comma;
    if (each(scan::trim_white_space(reference.substr(from, to - from)))) return true;
    if (comma == scan::npos) return false;
    from = comma + kIdeographicComma.size();
  }
}

}  // namespace

syntax::GaijiResolution resolve_gaiji(std::string_view description, const std::string_view* reference, bool codes,
                                      std::string_view& by, bool& lenient) {
  using syntax::GaijiResolution;
  by = {};
  lenient = false;
  if (reference != nullptr) {
    if (const auto r = resolve_code(*reference, false)) {
      by = *reference;
      return *r;
    }
    GaijiResolution found;
    if (codes && any_part(*reference, [&](std::string_view part) {
          const auto r = resolve_code(part, true);
          if (r) found = *r, by = part, lenient = true;
          return r.has_value();
        })) {
      return found;
    }
  }
  if (const auto* hit = gaiji_tables::lookup(gaiji_tables::descriptions(), description)) {
    return GaijiResolution::one(hit->first);
  }
  if (const auto cp = single_character(description)) return GaijiResolution::one(*cp);
  return {};
}

syntax::GaijiResolution resolve_gaiji(std::string_view description, const std::string_view* reference) {
  std::string_view by;
  bool lenient = false;
  return resolve_gaiji(description, reference, false, by, lenient);
}

namespace {

// Whether every 「 in `s` has its 」 after it and every 」 its 「 before it.
bool quotes_pair_up(std::string_view s) {
  constexpr std::string_view kOpenQuote = "「", kCloseQuote = "」";
  std::size_t depth = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, kOpenQuote.size()) == kOpenQuote) {
      ++depth;
      i += kOpenQuote.size();
    } else if (s.substr(i, kCloseQuote.size()) == kCloseQuote) {
      if (depth == 0) return false;
      --depth;
      i += kCloseQuote.size();
    } else {
      ++i;
    }
  }
  return depth == 0;
}

}  // namespace

std::optional<GaijiMatch> recognize_gaiji(const Frame& frame, const syntax::ParseContext& ctx,
                                          std::uint32_t ref_start, std::uint32_t open, GaijiRules rules) {
  const auto& body = frame.body;
  if (open + 1 >= body.size()) return std::nullopt;
  const Event& o = body[open];
  if (!o.is_open(PairKind::bracket)) return std::nullopt;
  const std::uint32_t close = frame.partner[open];
  if (close == kNoPartner || close >= body.size() || !body[close].is(EventTag::PairClose)) return std::nullopt;
  const Event& hash = body[open + 1];
  if (!hash.is_trigger(core::TriggerKind::Hash)) return std::nullopt;
  const std::string_view text = frame.text;
  const std::uint32_t close_start = body[close].start;

  std::string_view description;
  std::string_view reference;
  bool has_reference = false;
  bool quoted = false;
  if (open + 2 < close) {
    const Event& q = body[open + 2];
    const std::uint32_t qc = frame.partner[open + 2];
    if (q.is_open(PairKind::quote) && qc != kNoPartner && qc < close && body[qc].is(EventTag::PairClose) &&
        body[qc].start > q.end) {
      quoted = true;
      description = text.substr(q.end, body[qc].start - q.end);
      std::string_view after = scan::trim_white_space(text.substr(body[qc].end, close_start - body[qc].end));
      if (after.starts_with(kIdeographicComma)) {
        reference = scan::trim_white_space(after.substr(kIdeographicComma.size()));
        has_reference = true;
      }
    }
  }
  if (!quoted) {
    const std::string_view b = scan::trim_white_space(text.substr(hash.end, close_start - hash.end));
    const std::size_t comma = scan::find_substring(b, 0, kIdeographicComma);
    if (comma == scan::npos) return std::nullopt;
    description = scan::trim_white_space(b.substr(0, comma));
    reference = scan::trim_white_space(b.substr(comma + kIdeographicComma.size()));
    // Leniently a page reference may follow the code (、U+201E、189-8).
    std::string_view code = reference;
    if (rules.codes) {
      code = scan::trim_white_space(reference.substr(0, scan::find_substring(reference, 0, kIdeographicComma)));
    }
    if (!is_plain_reference(code)) return std::nullopt;
    has_reference = true;
  }
  // Quotations inside a quoted description are its own when nested_quotes
  // allows them: the pairing gave the outer 「 its partner. Before a code
  // (濁点付き片仮名「ワ」、1-7-82) they are part of the description too, when
  // they pair up: a description is written back quoted, and a stray 」
  // would then close it early.
  const bool quotes_allowed = (quoted && rules.nested_quotes) || (!quoted && rules.codes && quotes_pair_up(description));
  if (description.empty() ||
      (!quotes_allowed &&
       (description.find("「") != std::string_view::npos || description.find("」") != std::string_view::npos)) ||
      description.find("［＃") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view by;
  bool lenient = false;
  const syntax::GaijiResolution resolution =
      resolve_gaiji(description, has_reference ? &reference : nullptr, rules.codes, by, lenient);
  if (rules.without_mark && by.empty()) return std::nullopt;
  // Without ※, or with a reference strict reading would not take as one.
  if (rules.without_mark || (!quoted && !is_plain_reference(reference))) lenient = true;
  const syntax::GaijiNode* node =
      syntax::build_gaiji(ctx, resolution, description, has_reference ? &reference : nullptr, by);
  return GaijiMatch{node, {ref_start, body[close].end}, lenient && !by.empty()};
}

}  // namespace kirune::parse::classify
