// The table of annotation forms and its matchers. A body in; the row it is
// (with its slots filled) out. Reads nothing but the body.
#include "kirune/parse/classify/vocabulary.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "kirune/core/fatal.h"
#include "kirune/parse/classify/annotation.h"
#include "kirune/scan/automaton.h"
#include "kirune/scan/search.h"
#include "kirune/scan/utf8.h"
#include "kirune/syntax/keywords.h"

namespace kirune::parse::classify {
namespace {

using core::ContainerKind;
using core::NodeKind;
using syntax::Family;
using syntax::Shape;
using F = Family;
using S = Shape;
using T = TargetRule;
using H = Handler;
using syntax::annotation_body;
using syntax::forms;
using syntax::SectionBreakKind;

// A row of the grammar, which both modes read.
constexpr FormRow grammar(std::string_view form, Handler handler, NodeKind kind, Shape shape = S::Mark,
                          std::uint8_t detail = 0, bool offered = true) {
  return {.form = form, .shape = shape, .detail = detail, .handler = handler, .kind = kind, .strict = true,
          .offered = offered};
}
// Another spelling of a grammar form, read by the grammar's handler in
// lenient reading only; the notation writer writes the grammar's spelling.
constexpr FormRow lenient(std::string_view form, Handler handler, NodeKind kind, Shape shape = S::Mark) {
  return {.form = form, .shape = shape, .handler = handler, .kind = kind, .strict = false};
}
constexpr std::string_view open_of(ContainerKind k) { return annotation_body(forms(k).open); }
constexpr std::string_view close_of(ContainerKind k) { return annotation_body(forms(k).close); }

// Every annotation form. The grammar's rows come first, in the order the
// completion list offers them; then the wider vocabulary's, each family's
// forms side by side: quoted target, pair, block. A new form is one row;
// a lenient pair of an existing family, say, is
//   {"ゴシック体", F::Gothic, S::Open}, {"ゴシック体終わり", F::Gothic, S::Close},
// and a form the grammar reads names its handler and node kind:
//   grammar("改ページ", H::PageBreak, NodeKind::page_break),
// another spelling of a grammar form, which lenient reading alone reads
// with the grammar's handler, is
//   lenient("改頁", H::PageBreak, NodeKind::page_break),
// A handler of its own is a case in annotation.cpp's keyword().
constexpr std::array kRows = std::to_array<FormRow>({
    // the grammar's quoted-target forms and headings
    grammar("「X」にB", H::Bouten, NodeKind::bouten, S::Close),
    {.form = "「X」の左にB", .shape = S::Close, .left = true, .handler = H::Bouten, .kind = NodeKind::bouten, .strict = true},
    grammar("「X」は縦中横", H::TateChuYoko, NodeKind::tate_chu_yoko, S::Close),
    grammar("「X」はL見出し", H::HeadingHint, NodeKind::heading_hint),
    grammar("L見出し", H::Heading, NodeKind::heading, S::Open),
    grammar("L見出し終わり", H::Heading, NodeKind::heading, S::Close),
    grammar("ここからL見出し", H::Heading, NodeKind::heading, S::BlockOpen),
    grammar("ここでL見出し終わり", H::Heading, NodeKind::heading, S::BlockClose),
    // indents and alignment
    grammar("N字下げ", H::Indent, NodeKind::indent),
    grammar("ここからN字下げ", H::IndentBlockAmount, NodeKind::indent, S::BlockOpen),
    grammar(open_of(ContainerKind::Indent), H::IndentBlockOpen, NodeKind::indent, S::BlockOpen),
    grammar(close_of(ContainerKind::Indent), H::IndentBlockClose, NodeKind::indent, S::BlockClose),
    grammar("地付き", H::AlignEnd, NodeKind::align_end),
    grammar("地からN字上げ", H::AlignEndOffset, NodeKind::align_end),
    grammar(open_of(ContainerKind::AlignEnd), H::AlignEndBlockOpen, NodeKind::align_end, S::BlockOpen),
    grammar("ここから地からN字上げ", H::AlignEndBlockOffset, NodeKind::align_end, S::BlockOpen),
    grammar(close_of(ContainerKind::AlignEnd), H::AlignEndBlockClose, NodeKind::align_end, S::BlockClose),
    // box and warichu
    grammar(open_of(ContainerKind::Keigakomi), H::KeigakomiOpen, NodeKind::keigakomi, S::BlockOpen),
    grammar(close_of(ContainerKind::Keigakomi), H::KeigakomiClose, NodeKind::keigakomi, S::BlockClose),
    grammar(open_of(ContainerKind::Warichu), H::WarichuOpen, NodeKind::warichu, S::Open),
    grammar(close_of(ContainerKind::Warichu), H::WarichuClose, NodeKind::warichu, S::Close),
    // breaks (detail: SectionBreakKind)
    grammar("改ページ", H::PageBreak, NodeKind::page_break),
    grammar(syntax::keyword(SectionBreakKind::Choho), H::SectionBreak, NodeKind::section_break, S::Mark, 0),
    grammar(syntax::keyword(SectionBreakKind::Dan), H::SectionBreak, NodeKind::section_break, S::Mark, 1),
    grammar(syntax::keyword(SectionBreakKind::Spread), H::SectionBreak, NodeKind::section_break, S::Mark, 2),
    // an illustration; kaeriten and okurigana marks, which completion does not offer
    grammar("挿絵（*）入る", H::Sashie, NodeKind::sashie),
    grammar("K", H::Kaeriten, NodeKind::kaeriten, S::Mark, 0, false),
    grammar("（*）", H::Okurigana, NodeKind::kaeriten, S::Mark, 0, false),
    // the texts' other spellings of grammar forms, lenient reading's
    lenient("改頁", H::PageBreak, NodeKind::page_break),
    lenient("地よりN字上げ", H::AlignEndOffset, NodeKind::align_end),
    lenient("ここから地よりN字上げ", H::AlignEndBlockOffset, NodeKind::align_end, S::BlockOpen),
    lenient("ここで字上げ終わり", H::AlignEndBlockClose, NodeKind::align_end, S::BlockClose),
    // the wider vocabulary, lenient reading's: bold, italic, gothic
    {"「X」は太字", F::Bold, S::Close, T::Wrap}, {"太字", F::Bold, S::Open}, {"太字終わり", F::Bold, S::Close},
    {"ここから太字", F::Bold, S::BlockOpen}, {"ここで太字終わり", F::Bold, S::BlockClose},
    {"「X」は斜体", F::Italic, S::Close, T::Wrap}, {"斜体", F::Italic, S::Open}, {"斜体終わり", F::Italic, S::Close},
    {"ここから斜体", F::Italic, S::BlockOpen}, {"ここで斜体終わり", F::Italic, S::BlockClose},
    {"「X」はゴシック体", F::Gothic, S::Close, T::Wrap}, {"「X」はゴチック体", F::Gothic, S::Close, T::Wrap},
    {"「X」はゴチック", F::Gothic, S::Close, T::Wrap},
    {"ゴシック体", F::Gothic, S::Open}, {"ゴシック体終わり", F::Gothic, S::Close},
    {"ゴチック体", F::Gothic, S::Open}, {"ゴチック体終わり", F::Gothic, S::Close},
    {"ここからゴシック体", F::Gothic, S::BlockOpen}, {"ここでゴシック体終わり", F::Gothic, S::BlockClose},
    {"この行はゴシック体", F::Gothic, S::Mark},  // the rest of its line
    // text size
    {"「X」はN段階大きな文字", F::Larger, S::Close, T::Wrap}, {"N段階大きな文字", F::Larger, S::Open},
    {"大きな文字終わり", F::Larger, S::Close},
    {"ここからN段階大きな文字", F::Larger, S::BlockOpen}, {"ここで大きな文字終わり", F::Larger, S::BlockClose},
    {"「X」はN段階小さな文字", F::Smaller, S::Close, T::Wrap}, {"N段階小さな文字", F::Smaller, S::Open},
    {"小さな文字終わり", F::Smaller, S::Close},
    {"ここからN段階小さな文字", F::Smaller, S::BlockOpen}, {"ここで小さな文字終わり", F::Smaller, S::BlockClose},
    // scripts and small writing
    {"「X」は上付き小文字", F::Superscript, S::Close, T::Wrap}, {"上付き小文字", F::Superscript, S::Open},
    {"上付き小文字終わり", F::Superscript, S::Close},
    {"「X」は下付き小文字", F::Subscript, S::Close, T::Wrap}, {"下付き小文字", F::Subscript, S::Open},
    {"下付き小文字終わり", F::Subscript, S::Close},
    {"「X」は行右小書き", F::SmallRight, S::Close, T::Wrap}, {"行右小書き", F::SmallRight, S::Open},
    {"行右小書き終わり", F::SmallRight, S::Close},
    {"「X」は行左小書き", F::SmallLeft, S::Close, T::Wrap}, {"行左小書き", F::SmallLeft, S::Open},
    {"行左小書き終わり", F::SmallLeft, S::Close},
    {"「X」は小書き", F::Small, S::Close, T::Wrap}, {"小書き", F::Small, S::Open},
    {"小書き終わり", F::Small, S::Close},
    // horizontal
    {"「X」は横組み", F::Horizontal, S::Close, T::Wrap}, {"横組み", F::Horizontal, S::Open},
    {"横組み終わり", F::Horizontal, S::Close},
    {"ここから横組み", F::Horizontal, S::BlockOpen}, {"ここで横組み終わり", F::Horizontal, S::BlockClose},
    // tate-chu-yoko: the pair, and the target form combined with small writing (detail: that family)
    {"縦中横", F::TateChuYoko, S::Open}, {"縦中横終わり", F::TateChuYoko, S::Close},
    {"「X」は横一列", F::TateChuYoko, S::Close, T::Wrap}, {"「X」は横N列", F::TateChuYoko, S::Close, T::Wrap},
    {.form = "「X」は分数", .family = F::TateChuYoko, .shape = S::Close, .target = T::Wrap, .variant = 1},
    {"「X」は縦中横、行右小書き", F::TateChuYoko, S::Close, T::Wrap, false, static_cast<std::uint8_t>(F::SmallRight)},
    {"「X」は縦中横、行左小書き", F::TateChuYoko, S::Close, T::Wrap, false, static_cast<std::uint8_t>(F::SmallLeft)},
    {"「X」は縦中横、上付き小文字", F::TateChuYoko, S::Close, T::Wrap, false,
     static_cast<std::uint8_t>(F::Superscript)},
    {"「X」は縦中横、下付き小文字", F::TateChuYoko, S::Close, T::Wrap, false,
     static_cast<std::uint8_t>(F::Subscript)},
    // emphasis: the pair form of every style, and ×傍点
    {"B", F::Bouten, S::Open}, {"B終わり", F::Bouten, S::Close},
    {"左にB", F::Bouten, S::Open, T::None, true}, {"左にB終わり", F::Bouten, S::Close, T::None, true},
    {"「X」にB", F::Bouten, S::Close, T::Wrap}, {"「X」の左にB", F::Bouten, S::Close, T::Wrap, true},
    // the texts' spellings of a style (detail: BoutenStyle)
    {"「X」に傍点（白丸）", F::Bouten, S::Close, T::Wrap, false, static_cast<std::uint8_t>(syntax::BoutenStyle::WhiteCircle)},
    {"「X」に傍点◎", F::Bouten, S::Close, T::Wrap, false, static_cast<std::uint8_t>(syntax::BoutenStyle::DoubleCircle)},
    // box and warichu
    {"「X」は罫囲み", F::Box, S::Close, T::Wrap},
    {"ここから罫囲み", F::Box, S::BlockOpen}, {"ここで罫囲み終わり", F::Box, S::BlockClose},
    {"ここから割り注", F::Warichu, S::BlockOpen}, {"ここで割り注終わり", F::Warichu, S::BlockClose},
    // headings (the grammar reads 「X」は大見出し and its like first)
    {"「X」はSL見出し", F::Heading, S::Close, T::Wrap}, {"SL見出し", F::Heading, S::Open},
    {"SL見出し終わり", F::Heading, S::Close},
    {"ここからSL見出し", F::Heading, S::BlockOpen}, {"ここでSL見出し終わり", F::Heading, S::BlockClose},
    // hanging indents and line length
    {"ここからN字下げ、折り返してM字下げ", F::HangingIndent, S::BlockOpen},
    {"ここから改行天付き、折り返してM字下げ", F::HangingIndent, S::BlockOpen},
    {"N字下げ、折り返してM字下げ", F::HangingIndent, S::Mark},
    {"改行天付き、折り返してM字下げ", F::HangingIndent, S::Mark},
    {"天からN字下げ", F::HangingIndent, S::Mark, T::None, false, 1},  // detail 1: continuation as the first line
    {"ここからM字詰め", F::LineLength, S::BlockOpen},
    {"ここからN字下げ、M字詰め", F::LineLength, S::BlockOpen},
    {"ここで字詰め終わり", F::LineLength, S::BlockClose},
    // notes beside the text (detail: SideNoteKind)
    {"「X」に「Y」の注記", F::SideNote, S::Close, T::Wrap},
    {"「X」の左に「Y」の注記", F::SideNote, S::Close, T::Wrap, true},
    {"「X」に「Y」の傍記", F::SideNote, S::Close, T::Wrap, false, 1},
    {"「X」の左に「Y」の傍記", F::SideNote, S::Close, T::Wrap, true, 1},
    {"「X」に「Y」のルビ", F::SideNote, S::Close, T::Wrap, false, 2},
    {"「X」の左に「Y」のルビ", F::SideNote, S::Close, T::Wrap, true, 2},
    {"注記付き", F::SideNote, S::Open}, {"「Y」の注記付き終わり", F::SideNote, S::Close},
    {"左に注記付き", F::SideNote, S::Open, T::None, true},
    {"左に「Y」の注記付き終わり", F::SideNote, S::Close, T::None, true},
    // captions
    {"「X」はキャプション", F::Caption, S::Close, T::Wrap}, {"キャプション", F::Caption, S::Open},
    {"キャプション終わり", F::Caption, S::Close},
    {"ここからキャプション", F::Caption, S::BlockOpen}, {"ここでキャプション終わり", F::Caption, S::BlockClose},
    // page centring
    {"ページの左右中央", F::PageCentre, S::Mark},
    // editor's notes
    // (an editor's note is never a warning, so its target is not looked for)
    {"「X」は底本では「Y」", F::EditorNote, S::Close, T::Adjacent}, {"「X」はママ", F::EditorNote, S::Close, T::Adjacent},
    {"「X」は底本では「Y」と誤記", F::EditorNote, S::Close, T::Adjacent},
    {"「X」は底本では「Y」と誤植", F::EditorNote, S::Close, T::Adjacent},
    {"「X」は初出では「Y」", F::EditorNote, S::Close, T::Adjacent},
    {"「X」は、『W』では「Y」", F::EditorNote, S::Close, T::Adjacent},
    {"「X」に「ママ」注記", F::EditorNote, S::Close, T::Adjacent},
    {"ルビは「X」にかかる", F::EditorNote, S::Mark, T::Quote},
    {"「X」は底本では欠落", F::EditorNote, S::Mark, T::Quote},
    {"「X」はローマ数字*", F::EditorNote, S::Mark, T::Quote},
    {"ルビの「X」は底本では「Y」", F::EditorNote, S::Mark, T::Quote},
    {"ルビの「X」はママ", F::EditorNote, S::Mark, T::Quote},
    {"本文終わり", F::EditorNote, S::Mark},
});

constexpr std::string_view kQuoteOpen = "「", kQuoteClose = "」";

// The quotation at the start of `s`: its text, and the bytes it takes.
std::optional<std::pair<std::string_view, std::size_t>> quotation(std::string_view s) {
  if (!s.starts_with(kQuoteOpen)) return std::nullopt;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i).starts_with(kQuoteOpen)) {
      ++depth;
      i += kQuoteOpen.size();
    } else if (s.substr(i).starts_with(kQuoteClose)) {
      i += kQuoteClose.size();
      if (--depth == 0) {
        const std::string_view text = s.substr(kQuoteOpen.size(), i - kQuoteOpen.size() - kQuoteClose.size());
        if (text.empty()) return std::nullopt;
        return std::make_pair(text, i);
      }
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

using Quotation = std::optional<std::pair<std::string_view, std::size_t>>;

struct Slots {
  syntax::VocabularyMark mark;
  std::uint32_t quoted_length = 0;
  // The quotation the body starts with, found once for every row that
  // starts with 「X」 (a long body of quotes is not searched row by row).
  const Quotation* lead = nullptr;
};

constexpr std::array<std::string_view, 3> kLevels = {"大", "中", "小"};
constexpr std::array<std::string_view, 2> kStyles = {"同行", "窓"};
constexpr std::string_view kCrossAlias = "×傍点";

// Emphasis styles, longest keyword first: 白丸傍点 before 丸傍点, 二重傍線 before 傍線.
constexpr std::array<std::size_t, syntax::kBoutenStyleCount> kBoutenLongestFirst = [] {
  std::array<std::size_t, syntax::kBoutenStyleCount> order{};
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [](std::size_t x, std::size_t y) {
    return syntax::kBoutenKeywords[x].size() > syntax::kBoutenKeywords[y].size();
  });
  return order;
}();

// Whether `form` from `f` matches `body` from `b` to the end; slots fill
// `out`. Choices (S, B) are tried longest first and backtracked, at most
// twelve ways at one place, and no form has two of them.
bool match_at(std::string_view form, std::size_t f, std::string_view body, std::size_t b, Slots& out) {
  while (f < form.size()) {
    const char c = form[f];
    switch (c) {
      case 'X':
      case 'Y': {
        // The slot stands for the text inside the 「」 the form writes around it.
        if (b < kQuoteOpen.size() || body.substr(b - kQuoteOpen.size(), kQuoteOpen.size()) != kQuoteOpen) return false;
        const Quotation q = b == kQuoteOpen.size() && out.lead != nullptr
                                ? *out.lead
                                : quotation(body.substr(b - kQuoteOpen.size()));
        if (!q) return false;
        (c == 'X' ? out.mark.target : out.mark.note) = q->first;
        if (c == 'X' && b == kQuoteOpen.size()) out.quoted_length = static_cast<std::uint32_t>(q->second);
        b += q->first.size();
        ++f;
        continue;
      }
      case 'W': {
        // A title: the text up to the first 』, which the form writes after the slot.
        constexpr std::string_view kTitleClose = "』";
        const std::size_t end = body.find(kTitleClose, b);
        if (end == std::string_view::npos || end == b) return false;
        b = end;
        ++f;
        continue;
      }
      case 'N':
      case 'M': {
        const auto a = parse_amount(body.substr(b));
        if (!a) return false;
        (c == 'N' ? out.mark.amount : out.mark.amount2) = a->value;
        b = body.size() - a->rest.size();
        ++f;
        continue;
      }
      case 'L': {
        const auto it = std::find_if(kLevels.begin(), kLevels.end(),
                                     [&](std::string_view l) { return body.substr(b).starts_with(l); });
        if (it == kLevels.end()) return false;
        out.mark.detail = static_cast<std::uint8_t>(1 + (it - kLevels.begin()));
        b += it->size();
        ++f;
        continue;
      }
      case 'S': {
        for (std::size_t k = 0; k < kStyles.size(); ++k) {
          if (body.substr(b).starts_with(kStyles[k]) && match_at(form, f + 1, body, b + kStyles[k].size(), out)) {
            out.mark.variant = static_cast<std::uint8_t>(k + 1);
            return true;
          }
        }
        out.mark.variant = 0;
        ++f;
        continue;
      }
      case 'B': {
        for (std::size_t k : kBoutenLongestFirst) {
          const std::string_view kw = syntax::kBoutenKeywords[k];
          if (body.substr(b).starts_with(kw) && match_at(form, f + 1, body, b + kw.size(), out)) {
            out.mark.detail = static_cast<std::uint8_t>(k);
            return true;
          }
        }
        if (body.substr(b).starts_with(kCrossAlias) && match_at(form, f + 1, body, b + kCrossAlias.size(), out)) {
          out.mark.detail = static_cast<std::uint8_t>(syntax::BoutenStyle::Cross);
          return true;
        }
        return false;
      }
      case '*':
        return true;
      default: {
        // A literal stretch up to the next slot, compared as it is read:
        // most forms differ from the body within a few bytes.
        for (; f < form.size() && !is_slot(form[f]); ++f, ++b) {
          if (b >= body.size() || body[b] != form[f]) return false;
        }
        continue;
      }
    }
  }
  return b == body.size();
}

// A size in pixels: ASCII or full-width digits, below 100000.
struct Size {
  std::uint32_t value;
  std::string_view rest;
};
std::optional<Size> parse_size(std::string_view text) {
  std::uint32_t value = 0;
  std::size_t i = 0;
  bool any = false;
  while (i < text.size() && value < 100000) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      i += 1;
    } else if (c == 0xEF && i + 3 <= text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBC &&
               static_cast<unsigned char>(text[i + 2]) >= 0x90 && static_cast<unsigned char>(text[i + 2]) <= 0x99) {
      value = value * 10 + (static_cast<unsigned char>(text[i + 2]) - 0x90u);  // ０..９
      i += 3;
    } else {
      break;
    }
    any = true;
  }
  if (!any || value >= 100000) return std::nullopt;
  return Size{value, text.substr(i)};
}

constexpr std::array<std::string_view, 4> kImageExtensions = {".png", ".jpg", ".jpeg", ".gif"};

bool is_image_name(std::string_view file) {
  return std::any_of(kImageExtensions.begin(), kImageExtensions.end(), [&](std::string_view ext) {
    if (file.size() <= ext.size()) return false;
    const std::string_view tail = file.substr(file.size() - ext.size());
    return std::equal(tail.begin(), tail.end(), ext.begin(), [](char a, char e) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == e;
    });
  });
}

// ［＃DESC（FILE[、横W×縦H]）入る］.
std::optional<VocabularyMatch> illustration(std::string_view body) {
  constexpr std::string_view kEnd = "）入る", kOpen = "（", kComma = "、", kWidth = "横", kTimes = "×",
                             kHeight = "縦", kCaptioned = "のキャプション付きの";
  if (!body.ends_with(kEnd)) return std::nullopt;
  const std::string_view inside = body.substr(0, body.size() - kEnd.size());
  const std::size_t open = inside.rfind(kOpen);
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  std::string_view file = inside.substr(open + kOpen.size());
  const std::string_view desc = inside.substr(0, open);
  VocabularyMatch m;
  m.mark.family = Family::Figure;
  m.mark.shape = Shape::Mark;
  if (const std::size_t comma = file.find(kComma); comma != std::string_view::npos) {
    std::string_view size = file.substr(comma + kComma.size());
    file = file.substr(0, comma);
    if (!size.starts_with(kWidth)) return std::nullopt;
    const auto w = parse_size(size.substr(kWidth.size()));
    if (!w || !w->rest.starts_with(kTimes)) return std::nullopt;
    size = w->rest.substr(kTimes.size());
    if (!size.starts_with(kHeight)) return std::nullopt;
    const auto h = parse_size(size.substr(kHeight.size()));
    if (!h || !h->rest.empty()) return std::nullopt;
    m.mark.width = w->value;
    m.mark.height = h->value;
  }
  if (!is_image_name(file)) return std::nullopt;
  m.mark.note = file;
  m.mark.target = desc;
  if (const auto q = quotation(desc); q && desc.substr(q->second).starts_with(kCaptioned)) {
    m.mark.target = q->first;
    m.mark.detail = 1;  // the description is a caption
  }
  return m;
}

// What a form does, as far as a suggestion goes: a misspelt body is only
// offered a form of its own kind, a break for a break.
enum class FormKind : std::uint8_t {
  Break, Indent, Align, Box, Warichu, Style, Emphasis, Heading, Note, Caption, Page, EditorNote, Figure, Kaeriten,
};

constexpr FormKind row_kind(const FormRow& row) {
  switch (row.handler) {
    case H::PageBreak:
    case H::SectionBreak: return FormKind::Break;
    case H::AlignEnd:
    case H::AlignEndBlockOpen:
    case H::AlignEndBlockClose:
    case H::AlignEndOffset:
    case H::AlignEndBlockOffset: return FormKind::Align;
    case H::IndentBlockOpen:
    case H::IndentBlockClose:
    case H::Indent:
    case H::IndentBlockAmount: return FormKind::Indent;
    case H::WarichuOpen:
    case H::WarichuClose: return FormKind::Warichu;
    case H::KeigakomiOpen:
    case H::KeigakomiClose: return FormKind::Box;
    case H::Sashie: return FormKind::Figure;
    case H::Kaeriten:
    case H::Okurigana: return FormKind::Kaeriten;
    case H::Bouten: return FormKind::Emphasis;
    case H::TateChuYoko: return FormKind::Style;
    case H::HeadingHint:
    case H::Heading: return FormKind::Heading;
    case H::Mark: break;
  }
  switch (row.family) {
    case F::Bouten: return FormKind::Emphasis;
    case F::Box: return FormKind::Box;
    case F::Warichu: return FormKind::Warichu;
    case F::Heading: return FormKind::Heading;
    case F::HangingIndent:
    case F::LineLength: return FormKind::Indent;
    case F::SideNote: return FormKind::Note;
    case F::Figure: return FormKind::Figure;
    case F::Caption: return FormKind::Caption;
    case F::PageCentre: return FormKind::Page;
    case F::EditorNote: return FormKind::EditorNote;
    default: return FormKind::Style;
  }
}

// The words that name each kind (in the order of FormKind): a body is of a
// kind when it has one of them, as its forms all do.
struct KindWords {
  FormKind kind;
  std::array<std::string_view, 9> words;
};
constexpr std::array<KindWords, 14> kKindWords = {{
    {FormKind::Break, {"改ページ", "改丁", "改段", "改見開き"}},
    {FormKind::Indent, {"字下げ", "字詰め", "天付き"}},
    {FormKind::Align, {"地付き", "字上げ"}},
    {FormKind::Box, {"罫囲み"}},
    {FormKind::Warichu, {"割り注"}},
    {FormKind::Style, {"太", "斜体", "ゴシック", "大きな", "小さな", "小文字", "小書き", "横組み", "縦中横"}},
    {FormKind::Emphasis, {"傍点", "傍線"}},
    {FormKind::Heading, {"見出し"}},
    {FormKind::Note, {"注記", "傍記", "ルビ"}},
    {FormKind::Caption, {"キャプション"}},
    {FormKind::Page, {"左右", "中央"}},
    {FormKind::EditorNote, {"本文"}},
    {FormKind::Figure, {"入る"}},
    {FormKind::Kaeriten, {}},
}};
static_assert([] {
  for (std::size_t k = 0; k < kKindWords.size(); ++k) {
    if (static_cast<std::size_t>(kKindWords[k].kind) != k) return false;
  }
  return true;
}());

bool of_kind(std::string_view body, FormKind kind) {
  const auto& words = kKindWords[static_cast<std::size_t>(kind)].words;
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return !w.empty() && body.find(w) != std::string_view::npos; });
}

struct Suggestable {
  std::string_view form;
  FormKind kind;
};

// Whole forms a suggestion may name: the rows' forms without a slot, the
// grammar's in handler order, then the wider vocabulary's, each once.
std::vector<Suggestable> suggestable_forms() {
  std::vector<const FormRow*> rows;
  for (const FormRow& row : kRows) {
    if (std::none_of(row.form.begin(), row.form.end(), is_slot)) rows.push_back(&row);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const FormRow* a, const FormRow* b) { return a->handler < b->handler; });
  std::vector<Suggestable> out;
  std::unordered_set<std::string_view> seen;
  for (const FormRow* row : rows) {
    if (seen.insert(row->form).second) out.push_back({row->form, row_kind(*row)});
  }
  return out;
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) out.push_back(scan::decode_utf8(s, i));
  return out;
}

// Edit distance of a and b (inserting, deleting or replacing one character
// is one edit) when it is at most `limit`, else limit + 1. Only the band of
// cells within `limit` of the diagonal is computed.
std::size_t distance(std::u32string_view a, std::u32string_view b, std::size_t limit) {
  const std::size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > limit) return limit + 1;
  const std::size_t over = limit + 1;
  std::vector<std::size_t> row(m + 1, over), next(m + 1, over);
  for (std::size_t j = 0; j <= std::min(m, limit); ++j) row[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t lo = i > limit ? i - limit : 0, hi = std::min(m, i + limit);
    std::fill(next.begin(), next.end(), over);
    if (lo == 0) next[0] = i;
    std::size_t best = over;
    for (std::size_t j = std::max<std::size_t>(lo, 1); j <= hi; ++j) {
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] != b[j - 1]), over});
      best = std::min(best, next[j]);
    }
    if (lo == 0) best = std::min(best, next[0]);
    if (best > limit) return over;
    std::swap(row, next);
  }
  return std::min(row[m], over);
}

// Spellings the texts use for a word the forms write otherwise.
struct Spelling {
  std::string_view written, form;
};
constexpr std::array<Spelling, 4> kSpellings = {{
    {"頁", "ページ"}, {"終り", "終わり"}, {"ゴチック", "ゴシック"}, {"字さげ", "字下げ"},
}};

std::string respelled(std::string_view body) {
  std::string out(body);
  for (const Spelling& s : kSpellings) {
    for (std::size_t at = out.find(s.written); at != std::string::npos; at = out.find(s.written, at + s.form.size())) {
      out.replace(at, s.written.size(), s.form);
    }
  }
  return out;
}

}  // namespace

std::string_view nearest_form(std::string_view body) {
  constexpr std::size_t kMaxChars = 24, kMaxEdits = 2;
  if (body.size() > 4 * kMaxChars) return {};
  const std::string spelt = respelled(body);
  const std::u32string b = code_points(spelt);
  if (b.empty() || b.size() > kMaxChars) return {};
  struct Form {
    std::string_view text;
    FormKind kind;
    std::u32string chars;
  };
  static const std::vector<Form> forms = [] {
    std::vector<Form> out;
    for (const Suggestable& f : suggestable_forms()) out.push_back({f.form, f.kind, code_points(f.form)});
    return out;
  }();
  // The nearest form, when no other is as near and the body names its kind.
  const Form* best = nullptr;
  std::size_t best_distance = kMaxEdits + 1;
  bool tied = false;
  for (const Form& form : forms) {
    if (form.text == body) return {};
    const std::size_t dist = distance(b, form.chars, kMaxEdits);
    if (dist < best_distance) {
      best_distance = dist;
      best = &form;
      tied = false;
    } else if (dist == best_distance && dist <= kMaxEdits) {
      tied = true;
    }
  }
  if (best == nullptr || tied || !of_kind(spelt, best->kind)) return {};
  return best->text;
}

namespace {

// Each row's text before its first slot, which a body must start with.
constexpr std::array<std::string_view, kRows.size()> kLeadingLiterals = [] {
  std::array<std::string_view, kRows.size()> out{};
  for (std::size_t r = 0; r < kRows.size(); ++r) {
    const std::string_view f = kRows[r].form;
    std::size_t n = 0;
    while (n < f.size() && !is_slot(f[n])) ++n;
    out[r] = f.substr(0, n);
  }
  return out;
}();

constexpr std::array<std::string_view, 20> kDigits = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                      "０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
constexpr std::array<std::string_view, 18> kKaeritenMarks = {"一", "二", "三", "四", "上", "中", "下", "甲", "乙",
                                                             "丙", "丁", "レ", "一レ", "二レ", "三レ", "上レ", "中レ", "下レ"};

// The automaton over the strict keyword rows' leading literals (a leading
// N or K slot giving each of its words), and the row and length of each
// pattern.
struct KeywordAutomaton {
  std::vector<std::string_view> patterns;
  std::vector<const FormRow*> rows;
  const scan::Automaton* automaton = nullptr;
};

const KeywordAutomaton& keyword_automaton() {
  static const KeywordAutomaton* built = [] {
    auto* k = new KeywordAutomaton;  // lives until the process ends
    for (std::size_t r = 0; r < kRows.size(); ++r) {
      const FormRow& row = kRows[r];
      if (!row.strict || row.handler >= Handler::Bouten) continue;  // not a keyword row
      const auto add = [&](std::string_view p) {
        k->patterns.push_back(p);
        k->rows.push_back(&row);
      };
      if (!kLeadingLiterals[r].empty()) {
        add(kLeadingLiterals[r]);
      } else if (row.form.starts_with('N')) {
        for (std::string_view d : kDigits) add(d);
      } else if (row.form.starts_with('K')) {
        for (std::string_view m : kKaeritenMarks) add(m);
      } else {
        core::fatal("a keyword row starts with a literal, N or K");
      }
    }
    k->automaton = new scan::Automaton(k->patterns);
    if (k->automaton->pattern_count() != k->patterns.size()) core::fatal("the keyword patterns are distinct");
    return k;
  }();
  return *built;
}

}  // namespace

std::span<const FormRow> form_rows() { return kRows; }

std::optional<KeywordLead> keyword_lead(std::string_view body) {
  const KeywordAutomaton& k = keyword_automaton();
  const int p = k.automaton->longest_prefix(body);
  if (p < 0 || static_cast<std::size_t>(p) >= k.rows.size()) return std::nullopt;
  return KeywordLead{k.rows[static_cast<std::size_t>(p)], k.patterns[static_cast<std::size_t>(p)].size()};
}

std::optional<KeywordLead> lenient_keyword_lead(std::string_view body) {
  static const std::vector<std::size_t> rows = [] {
    std::vector<std::size_t> out;
    for (std::size_t r = 0; r < kRows.size(); ++r) {
      if (!kRows[r].strict && kRows[r].handler < Handler::Bouten) {
        if (kLeadingLiterals[r].empty()) core::fatal("a lenient keyword row starts with a literal");
        out.push_back(r);
      }
    }
    return out;
  }();
  for (const std::size_t r : rows) {
    if (body.starts_with(kLeadingLiterals[r])) return KeywordLead{&kRows[r], kLeadingLiterals[r].size()};
  }
  return std::nullopt;
}

const FormRow& grammar_row(Handler handler, std::uint8_t detail, bool left) {
  // The strict rows come first, so the search ends within them.
  for (const FormRow& row : kRows) {
    if (row.strict && row.handler == handler && row.detail == detail && row.left == left) return row;
  }
  core::fatal("every handler the writer names has a strict row");
}

std::string_view level_word(std::uint8_t level) {
  return level >= 1 && level <= kLevels.size() ? kLevels[level - 1] : std::string_view();
}

namespace {
std::string spelt(std::string_view form, std::string_view word) {
  std::string out;
  fill_form(form, [&](std::string_view literal) { out += literal; }, [&](char) { out += word; });
  return out;
}
}  // namespace

std::string emphasis_words(syntax::BoutenStyle style, bool left) {
  for (const FormRow& row : kRows) {
    if (row.family == Family::Bouten && row.shape == Shape::Open && row.left == left) {
      return spelt(row.form, syntax::keyword(style));
    }
  }
  core::fatal("the emphasis pair has a row on each side");
}

std::string heading_words(std::uint8_t level) { return spelt(grammar_row(Handler::Heading).form, level_word(level)); }

HeadingForm heading_form(std::string_view body) {
  for (const FormRow& row : kRows) {
    if (row.handler != Handler::Heading) continue;
    Slots slots;
    if (match_at(row.form, 0, body, 0, slots)) return {row.shape, slots.mark.detail};
  }
  return {};
}

namespace {

// `form` with its first choice slot (B, L, S) spelt out every way, each
// result spelt out in turn.
void spell_out(std::string form, std::string_view family, bool lenient, std::vector<AnnotationForm>& out) {
  const std::size_t at = form.find_first_of("BLS");
  if (at == std::string::npos) {
    out.push_back({std::move(form), family, lenient});
    return;
  }
  const auto each = [&](std::string_view word) {
    std::string next = form;
    next.replace(at, 1, word);
    spell_out(std::move(next), family, lenient, out);
  };
  switch (form[at]) {
    case 'B':
      for (std::string_view k : syntax::kBoutenKeywords) each(k);
      break;
    case 'L':
      for (std::string_view k : kLevels) each(k);
      break;
    default:
      each("");
      for (std::string_view k : kStyles) each(k);
      break;
  }
}

}  // namespace

std::vector<AnnotationForm> form_catalogue() {
  std::vector<AnnotationForm> out;
  for (const FormRow& row : kRows) {
    if (!row.offered) continue;
    const std::string_view family = row.handler == Handler::Mark ? syntax::wire_name(row.family) : core::wire_name(row.kind);
    spell_out(std::string(row.form), family, !row.strict, out);
  }
  std::unordered_set<std::string> seen;
  std::erase_if(out, [&](const AnnotationForm& f) { return !seen.insert(f.body).second; });
  return out;
}

std::optional<VocabularyMatch> match_vocabulary(std::string_view body) {
  if (body.empty()) return std::nullopt;
  const Quotation lead = quotation(body);
  // No slot that starts a form (an amount, a level, a style, an emphasis
  // keyword) starts with 「.
  const bool quoted = body.starts_with(kQuoteOpen);
  for (std::size_t r = 0; r < kRows.size(); ++r) {
    const FormRow& row = kRows[r];
    if (row.handler != Handler::Mark) continue;
    if (!body.starts_with(kLeadingLiterals[r]) || (quoted && kLeadingLiterals[r].empty())) continue;
    Slots slots;
    slots.lead = &lead;
    if (!match_at(row.form, 0, body, 0, slots)) continue;
    VocabularyMatch m;
    m.mark = slots.mark;
    m.mark.family = row.family;
    m.mark.shape = row.shape;
    m.mark.left = row.left;
    // A B or L slot gives the detail; any other row's is its own.
    if (row.form.find_first_of("BL") == std::string_view::npos) m.mark.detail = row.detail;
    if (row.variant != 0) m.mark.variant = row.variant;
    if (row.family == Family::HangingIndent && row.detail == 1) m.mark.amount2 = m.mark.amount;
    m.target = row.target;
    m.quoted_length = slots.quoted_length;
    return m;
  }
  return illustration(body);
}

}  // namespace kirune::parse::classify
