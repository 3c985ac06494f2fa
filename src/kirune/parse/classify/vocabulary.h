#pragma once
// The wider vocabulary of lenient reading: the annotation forms real texts
// use beyond the grammar's own. One table maps each keyword form to its
// family and shape; the annotation recogniser asks it about a body the
// grammar did not take, and the checker asks it for the nearest known form.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kirune/syntax/nodes.h"

namespace kirune::parse::classify {

// How a row's leading quotation is read.
enum class TargetRule : std::uint8_t {
  None = 0,  // no quoted target
  Wrap = 1,  // the target must stand in the text before; right before, it is wrapped
  Quote = 2, // the quotation is recorded and not looked for
  Adjacent = 3,  // wrapped when it stands right before, else recorded; never looked for further back
};

// One keyword form. A form is matched whole against the annotation body;
// ASCII letters in it are slots:
//   X, Y  a quotation 「…」 (nested quotations balanced), its text recorded
//         as the mark's target and note;
//   N, M  an amount (ASCII or full-width digits), as amount and amount2;
//   L     大, 中 or 小 (the heading level, as detail);
//   S     同行, 窓 or nothing (the heading style, as variant);
//   B     an emphasis keyword, or ×傍点 for ばつ傍点 (the style, as detail);
//   *     any text to the end.
struct VocabularyRow {
  std::string_view form;
  syntax::Family family;
  syntax::Shape shape;
  TargetRule target = TargetRule::None;
  bool left = false;
  std::uint8_t detail = 0;
};

std::span<const VocabularyRow> vocabulary_rows();

struct VocabularyMatch {
  syntax::VocabularyMark mark;
  TargetRule target = TargetRule::None;
  std::uint32_t quoted_length = 0;  // bytes of the leading quotation, 「 and 」 included
};

// The first row whose form is the whole `body` (the trimmed text between ＃
// and ］), or an illustration ［＃DESC（FILE[、横W×縦H]）入る］ whose FILE is
// a PNG, JPEG or GIF name. Linear in the body for each row.
std::optional<VocabularyMatch> match_vocabulary(std::string_view body);

// A heading form without a style, as every mode reads it: 大見出し (Open),
// 大見出し終わり (Close), ここから大見出し (BlockOpen), ここで大見出し終わり
// (BlockClose), likewise 中 and 小; the level 1 to 3, or 0 for any other body.
struct HeadingForm {
  syntax::Shape shape = syntax::Shape::Mark;
  std::uint8_t level = 0;
};
HeadingForm heading_form(std::string_view body);

// The body of the known form without slots nearest to `body` (the grammar's
// keywords and this table's) within two edits of one character, after the
// texts' other spellings of a word are written as the forms write it (頁 as
// ページ, 終り as 終わり, …); the first such form on a tie; empty when none
// is that near, or `body` is a known form. Bodies longer than 24 characters
// are compared with nothing.
std::string_view nearest_form(std::string_view body);

}  // namespace kirune::parse::classify
