#pragma once
// Ruby recognisers: ｜base《reading》, base《reading》 after a run of kanji,
// and 《《double ruby》》.
#include <cstdint>
#include <optional>
#include <string_view>

#include "kirune/parse/normalized_text.h"
#include "kirune/parse/classify/annotation.h"
#include "kirune/parse/classify/frame.h"

namespace kirune::parse::classify {

// True for the kanji that an implicit base is made of: the CJK ideograph
// blocks, 々 and 〆 (not 〇), and plane 2.
constexpr bool is_kanji(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         c == 0x3005 || c == 0x3006 || (c & 0x1F0000) == 0x20000;
}

// The start of the run of kanji that ends at `end` in `text`, no earlier
// than `floor`; `end` itself when the character before it is not a kanji.
std::uint32_t kanji_run_start(std::string_view text, std::uint32_t floor, std::uint32_t end);

// The classes an implicit base is made of when the bases are read widely:
// kanji with 〇ヶヵ仝, katakana, full-width Latin letters and digits, and
// other letters (Latin with accents, Greek, Cyrillic) with combining marks
// and digits. None for any other character (kana, punctuation).
enum class BaseClass : std::uint8_t { None, Kanji, Katakana, FullWidth, Letter };
BaseClass base_class(char32_t c);

// The start of the run of characters of the class of the one before `end`,
// no earlier than `floor`; `end` itself when that character has no class.
std::uint32_t class_run_start(std::string_view text, std::uint32_t floor, std::uint32_t end);

std::optional<Token> recognize_ruby(const Frame& frame, TextRun run, const AnnotationContext& actx);
std::optional<Token> recognize_double_ruby(const Frame& frame, const AnnotationContext& actx);

}  // namespace kirune::parse::classify
