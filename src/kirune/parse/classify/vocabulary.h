#pragma once
// The annotation forms, the grammar's own and lenient reading's wider
// vocabulary alike, as one table: each row is a form with slots, what it
// makes, its shape, whether strict reading has it, and the handler that
// reads it. The recogniser's keyword automaton, the completion list, the
// did-you-mean suggestions and the hover texts all read the rows.
//
// A new form is one row of kRows (vocabulary.cpp; its header comment shows
// one); the table test parses every row in both modes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/core/kinds.h"
#include "kirune/syntax/nodes.h"
#include "kirune/types.h"

namespace kirune::parse::classify {

// How a row's leading quotation is read.
enum class TargetRule : std::uint8_t {
  None = 0,  // no quoted target
  Wrap = 1,  // the target must stand in the text before; right before, it is wrapped
  Quote = 2, // the quotation is recorded and not looked for
  Adjacent = 3,  // wrapped when it stands right before, else recorded; never looked for further back
};

// What reads a body of a row's form. The grammar's whole forms come first,
// in the order suggestions name them on a tie.
enum class Handler : std::uint8_t {
  PageBreak, AlignEnd, SectionBreak, IndentBlockOpen, IndentBlockClose, WarichuOpen, WarichuClose,
  KeigakomiOpen, KeigakomiClose, AlignEndBlockOpen, AlignEndBlockClose,
  // the grammar's forms with slots
  Indent, IndentBlockAmount, AlignEndOffset, AlignEndBlockOffset, Sashie, Kaeriten, Okurigana,
  // the grammar's quoted-target forms, read after the keywords
  Bouten, TateChuYoko, HeadingHint,
  // a heading form as every mode reads it, when nothing else took the body
  Heading,
  // the wider vocabulary: a mark filled in from the form's slots
  Mark,
};

// One form. A form is matched whole against the annotation body; ASCII
// letters in it are slots:
//   X, Y  a quotation 「…」 (nested quotations balanced), its text recorded
//         as the mark's target and note;
//   N, M  an amount (ASCII or full-width digits), as amount and amount2;
//   L     大, 中 or 小 (the heading level, as detail);
//   S     同行, 窓 or nothing (the heading style, as variant);
//   B     an emphasis keyword, or ×傍点 for ばつ傍点 in a mark (the style, as detail);
//   K     a kaeriten mark: 一 二 三 四 上 中 下 甲 乙 丙 丁 レ, or 一 二 三 上 中 下 with レ;
//   W     a title up to the next 』 (not recorded);
//   *     any text to the end.
struct FormRow {
  std::string_view form;
  syntax::Family family = syntax::Family::None;  // a mark's family
  syntax::Shape shape = syntax::Shape::Mark;
  TargetRule target = TargetRule::None;
  bool left = false;
  std::uint8_t detail = 0;
  Handler handler = Handler::Mark;
  core::NodeKind kind = core::NodeKind::annotation;  // what a grammar form makes
  bool strict = false;   // strict reading has it (lenient reading has every row)
  bool offered = true;   // listed for completion
  std::uint8_t variant = 0;  // a mark's variant (a tate-chu-yoko's 1: a fraction)
};

std::span<const FormRow> form_rows();

// Whether a form's character is a slot.
constexpr bool is_slot(char c) { return (c >= 'A' && c <= 'Z') || c == '*'; }

// A form in order: each literal stretch between slots to `literal`, each
// slot's letter to `slot`.
template <class Literal, class Slot>
void fill_form(std::string_view form, Literal&& literal, Slot&& slot) {
  for (std::size_t f = 0; f < form.size();) {
    if (is_slot(form[f])) {
      slot(form[f++]);
      continue;
    }
    const std::size_t from = f;
    while (f < form.size() && !is_slot(form[f])) ++f;
    literal(form.substr(from, f - from));
  }
}

// The first strict row `handler` reads with `detail` (a section break's
// SectionBreakKind) on the side `left` names (an emphasis): the form the
// notation writer writes for what the handler makes.
const FormRow& grammar_row(Handler handler, std::uint8_t detail = 0, bool left = false);

// The word an L slot reads for a heading level (1 大 to 3 小); empty for others.
std::string_view level_word(std::uint8_t level);

// The words hover shows for an emphasis, its pair form's (傍点, 左に傍点, …),
// and for a heading level, its heading form's (大見出し, …; 見出し for none).
std::string emphasis_words(syntax::BoutenStyle style, bool left);
std::string heading_words(std::uint8_t level);

// The grammar's keyword row a body starts with: the strict row whose
// leading literal (or, for a form that starts with a slot N or K, one of
// the slot's words) is the longest prefix of `body`, and that prefix's
// length. One anchored automaton pass.
struct KeywordLead {
  const FormRow* row = nullptr;
  std::size_t length = 0;
};
std::optional<KeywordLead> keyword_lead(std::string_view body);

// The same for lenient reading's other spellings of the grammar's forms:
// the first such row whose leading literal `body` starts with.
std::optional<KeywordLead> lenient_keyword_lead(std::string_view body);

// Every offered form, written out for people: each choice slot (B, L, S)
// spelt out, X, Y, N, M and * kept; the grammar's rows first, and a form
// two rows give kept once, as the first's. See kirune::annotation_forms().
std::vector<AnnotationForm> form_catalogue();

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

// The body of the known form without slots nearest to `body` (the rows',
// the grammar's first) within two edits of one character, after the
// texts' other spellings of a word are written as the forms write it (頁 as
// ページ, 終り as 終わり, …); the first such form on a tie; empty when none
// is that near, or `body` is a known form. Bodies longer than 24 characters
// are compared with nothing.
std::string_view nearest_form(std::string_view body);

}  // namespace kirune::parse::classify
