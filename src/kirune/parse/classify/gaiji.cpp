// Gaiji recognition and resolution. One ※［＃…］ frame in; a Gaiji node or
// nothing out (nothing lets the caller read the bracket as an annotation).
#include "kirune/parse/classify/gaiji.h"

#include "kirune/core/sentinel.h"
#include "kirune/parse/classify/gaiji_tables.h"
#include "kirune/parse/sanitize.h"
#include "kirune/scan/search.h"
#include "kirune/scan/utf8.h"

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

syntax::GaijiResolution resolve_gaiji(std::string_view description, const std::string_view* reference) {
  using syntax::GaijiResolution;
  if (reference != nullptr) {
    if (const auto* hit = gaiji_tables::lookup(gaiji_tables::combining(), *reference)) {
      return GaijiResolution::pair(hit->first, hit->second);
    }
    if (const auto* hit = gaiji_tables::lookup(gaiji_tables::men_ku_ten(), *reference)) {
      return GaijiResolution::one(hit->first);
    }
    if (const auto cp = u_plus_value(*reference)) return GaijiResolution::one(*cp);
  }
  if (const auto* hit = gaiji_tables::lookup(gaiji_tables::descriptions(), description)) {
    return GaijiResolution::one(hit->first);
  }
  if (const auto cp = single_character(description)) return GaijiResolution::one(*cp);
  return {};
}

std::optional<GaijiMatch> recognize_gaiji(const Frame& frame, const syntax::ParseContext& ctx,
                                          std::uint32_t ref_start, std::uint32_t open, bool nested_quotes) {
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
      std::string_view after = trim_white_space(text.substr(body[qc].end, close_start - body[qc].end));
      if (after.starts_with(kIdeographicComma)) {
        reference = trim_white_space(after.substr(kIdeographicComma.size()));
        has_reference = true;
      }
    }
  }
  if (!quoted) {
    const std::string_view b = trim_white_space(text.substr(hash.end, close_start - hash.end));
    const std::size_t comma = scan::find_substring(b, 0, kIdeographicComma);
    if (comma == scan::npos) return std::nullopt;
    description = trim_white_space(b.substr(0, comma));
    reference = trim_white_space(b.substr(comma + kIdeographicComma.size()));
    if (!is_plain_reference(reference)) return std::nullopt;
    has_reference = true;
  }
  // Quotations inside a quoted description are its own when nested_quotes
  // allows them: the pairing gave the outer 「 its partner.
  const bool quotes_allowed = quoted && nested_quotes;
  if (description.empty() ||
      (!quotes_allowed &&
       (description.find("「") != std::string_view::npos || description.find("」") != std::string_view::npos)) ||
      description.find("［＃") != std::string_view::npos) {
    return std::nullopt;
  }
  const syntax::GaijiResolution resolution = resolve_gaiji(description, has_reference ? &reference : nullptr);
  const syntax::GaijiNode* node =
      syntax::build_gaiji(ctx, resolution, description, has_reference ? &reference : nullptr);
  return GaijiMatch{node, {ref_start, body[close].end}};
}

}  // namespace kirune::parse::classify
