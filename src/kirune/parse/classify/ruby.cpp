// Ruby recognisers. One complete 《…》 or 《《…》》 frame, and the walk's open
// text run in front of it, in; a Ruby or DoubleRuby token, or nothing, out.
#include "kirune/parse/classify/ruby.h"

#include <array>
#include <memory_resource>
#include <vector>

#include "kirune/parse/classify/segments.h"
#include "kirune/core/fatal.h"
#include "kirune/scan/utf8.h"

namespace kirune::parse::classify {
namespace {

// The character that ends at `end` (> 0): where it starts, and its code
// point. ASCII and three-byte characters, nearly all of a text, are read
// straight; anything else as the forward decoder reads it.
struct CharBefore {
  std::uint32_t start;
  char32_t cp;
};
inline CharBefore char_before(std::string_view text, std::uint32_t end) {
  const auto byte = [&](std::uint32_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char last = byte(end - 1);
  if (last < 0x80) return {end - 1, last};
  if (end >= 3 && (last & 0xC0) == 0x80 && (byte(end - 2) & 0xC0) == 0x80 && (byte(end - 3) & 0xF0) == 0xE0) {
    return {end - 3,
            static_cast<char32_t>((byte(end - 3) & 0x0Fu) << 12 | (byte(end - 2) & 0x3Fu) << 6 | (last & 0x3Fu))};
  }
  const auto s = static_cast<std::uint32_t>(scan::utf8_start_before(text, end));
  std::size_t at = s;
  return {s, scan::decode_utf8(text.substr(0, end), at)};
}

}  // namespace

std::uint32_t kanji_run_start(std::string_view text, std::uint32_t floor, std::uint32_t end) {
  std::uint32_t p = end;
  while (p > floor) {
    const CharBefore c = char_before(text, p);
    if (c.start < floor || !is_kanji(c.cp)) break;
    p = c.start;
  }
  return p;
}

BaseClass base_class(char32_t c) {
  if (is_kanji(c) || c == 0x3007 || c == 0x30F5 || c == 0x30F6) return BaseClass::Kanji;  // 〇 ヵ ヶ (仝 is a kanji)
  if ((c >= 0x30A1 && c <= 0x30FA) || (c >= 0x30FC && c <= 0x30FE) || (c >= 0x31F0 && c <= 0x31FF)) {
    return BaseClass::Katakana;
  }
  if ((c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) {
    return BaseClass::FullWidth;
  }
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
      (c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7) || (c >= 0x0300 && c <= 0x036F) ||
      (c >= 0x0386 && c <= 0x03FF && c != 0x0387) || (c >= 0x0400 && c <= 0x052F) || (c >= 0x1E00 && c <= 0x1EFF)) {
    return BaseClass::Letter;
  }
  return BaseClass::None;
}

std::uint32_t class_run_start(std::string_view text, std::uint32_t floor, std::uint32_t end) {
  if (end <= floor) return end;
  const CharBefore first = char_before(text, end);
  const BaseClass cls = base_class(first.cp);
  if (cls == BaseClass::None || first.start < floor) return end;
  std::uint32_t p = first.start;
  while (p > floor) {
    const CharBefore c = char_before(text, p);
    if (c.start < floor || base_class(c.cp) != cls) break;
    p = c.start;
  }
  return p;
}

std::optional<Token> recognize_ruby(const Frame& frame, TextRun run, const AnnotationContext& actx) {
  const auto& body = frame.body;
  if (body.empty() || !body[0].is(EventTag::PairOpen)) return std::nullopt;
  const std::uint32_t o = run.base_end != 0 ? run.base_end : body[0].start;
  const std::uint32_t t = run.open ? run.start : o;
  if (t >= o) return std::nullopt;

  // The last ｜ in [t, o) is the one the walk recorded for this run.
  const bool bar = run.open && run.has_bar && run.last_bar >= t && run.last_bar + 3 <= o;
  const std::uint32_t b = run.last_bar;
  if (bar && b + 3 >= o) return std::nullopt;  // ｜ right before 《: empty base

  // The base first: it is cheap to check and rejects most frames.
  std::uint32_t span_start;
  std::string_view base;
  // A reading right after an accent span 〔…〕 takes its letters as the base,
  // written back with ｜.
  constexpr std::uint32_t kBracketBytes = 3;
  const bool bracket = !bar && actx.wider_bases && run.open && run.has_bracket && run.bracket_end == o &&
                       run.bracket_open >= t && run.bracket_open + 2 * kBracketBytes < o;
  const bool explicit_base = bar || bracket;
  if (bar) {
    base = frame.text.substr(b + 3, o - (b + 3));
    span_start = b;
  } else if (bracket) {
    base = frame.text.substr(run.bracket_open + kBracketBytes, o - run.bracket_open - 2 * kBracketBytes);
    span_start = run.bracket_open;
  } else {
    const std::uint32_t p = actx.wider_bases ? class_run_start(frame.text, t, o) : kanji_run_start(frame.text, t, o);
    if (p == o) return std::nullopt;
    base = frame.text.substr(p, o - p);
    span_start = p;
  }
  // Both strings are usually interned below; their table slots load meanwhile.
  const syntax::ParseContext& ctx = actx.ctx;
  ctx.interner->prefetch(base);
  const std::string_view simple_reading =
      body.size() == 3 ? frame.text.substr(body[0].end, body[2].start - body[0].end) : std::string_view();
  if (!simple_reading.empty()) ctx.interner->prefetch(simple_reading);

  // The reading is interned before the base, whichever way it was found.
  const auto ruby_token = [&](const syntax::Content& reading, std::uint32_t end) {
    const syntax::NodeRef node =
        syntax::build_ruby(ctx, syntax::Content::from_plain(ctx.interner->intern(base)), reading, explicit_base);
    return Token::of_node(node, {span_start, end});
  };

  // The common frame 《reading》 with plain text inside: the reading is that
  // text, as the working list below would find it, without building the list.
  if (body.size() == 3 && body[1].is(EventTag::Text) && body[2].is(EventTag::PairClose)) {
    if (simple_reading.empty()) return std::nullopt;
    return ruby_token(syntax::Content::from_plain(ctx.interner->intern(simple_reading)), body[2].end);
  }

  // Working list: the prefix, then the body with its partners shifted. Small
  // frames (nearly all) keep it on this stack frame.
  std::array<std::byte, 512> local;
  std::pmr::monotonic_buffer_resource scratch(local.data(), local.size());
  std::pmr::vector<Event> events(&scratch);
  std::pmr::vector<std::uint32_t> partner(&scratch);
  events.reserve(body.size() + 2);
  partner.reserve(body.size() + 2);
  if (bracket) {
    events.push_back(Event::text(run.bracket_open, o));
    partner.push_back(kNoPartner);
  } else if (bar) {
    events.push_back(Event::mark(core::TriggerKind::Bar, b, b + 3));
    partner.push_back(kNoPartner);
    events.push_back(Event::text(b + 3, o));
    partner.push_back(kNoPartner);
  } else {
    events.push_back(Event::text(t, o));
    partner.push_back(kNoPartner);
  }
  const auto v = static_cast<std::uint32_t>(events.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    events.push_back(body[i]);
    partner.push_back(frame.partner[i] == kNoPartner ? kNoPartner : frame.partner[i] + v);
  }
  const auto c = static_cast<std::uint32_t>(v + body.size() - 1);
  if (!events[v].is(EventTag::PairOpen) || !events[c].is(EventTag::PairClose) ||
      !(events[v].end < events[c].start) || !events[v - 1].is(EventTag::Text)) {
    return std::nullopt;
  }

  const Frame working{events, partner, frame.text};
  const syntax::Content reading =
      build_segmented_content(working, actx, v + 1, c, events[v].end, events[c].start);
  if (reading.empty()) return std::nullopt;
  return ruby_token(reading, events[c].end);
}

std::optional<Token> recognize_double_ruby(const Frame& frame, const AnnotationContext& actx) {
  const auto& body = frame.body;
  if (body.empty() || !body.front().is(EventTag::PairOpen)) {
    core::fatal("internal error: entered unreachable code: body[open_idx] must be PairOpen");
  }
  if (!body.back().is(EventTag::PairClose)) {
    core::fatal("internal error: entered unreachable code: body[close_idx] must be PairClose");
  }
  const auto last = static_cast<std::uint32_t>(body.size() - 1);
  const syntax::Content content =
      build_segmented_content(frame, actx, 1, last, body.front().end, body.back().start);
  if (content.empty()) return std::nullopt;
  return Token::of_node(syntax::build_double_ruby(actx.ctx, content), {body.front().start, body.back().end});
}

}  // namespace kirune::parse::classify
