// Annotation body grammar. One ［＃…］ frame in; a ClassifiedAnnotation out.
// Reads only the frame's events and the sanitized text; reports nothing.
#include "kirune/parse/classify/annotation.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "kirune/parse/classify/gaiji.h"
#include "kirune/parse/classify/vocabulary.h"
#include "kirune/scan/search.h"
#include "kirune/scan/utf8.h"
#include "kirune/syntax/interner.h"
#include "kirune/syntax/keywords.h"
#include "kirune/scan/lines.h"

namespace kirune::parse::classify {

using core::ContainerKind;
using core::NodeKind;
using core::PairKind;
using syntax::annotation_body;
using syntax::forms;

namespace {

constexpr std::string_view kIdeographicComma = "、";

// A line feed, or a text run of white space alone: what trim_white_space
// takes from the ends of a body.
bool is_white_space_event(const Event& e, std::string_view text) {
  return e.is(EventTag::Newline) ||
         (e.is(EventTag::Text) && scan::trim_white_space(text.substr(e.start, e.end - e.start)).empty());
}

bool consume_prefix(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

bool is_okurigana_char(char32_t c) {
  return (c >= 0x3041 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

// （…） of 1 to 6 kana or ideographs, 9 to 24 bytes in all.
bool is_okurigana_mark(std::string_view body) {
  constexpr std::string_view kOpen = "（", kClose = "）";
  if (body.size() < 9 || body.size() > 24 || !body.starts_with(kOpen) || !body.ends_with(kClose)) return false;
  const std::string_view inner = body.substr(kOpen.size(), body.size() - kOpen.size() - kClose.size());
  std::size_t i = 0, count = 0;
  while (i < inner.size()) {
    if (!is_okurigana_char(scan::decode_utf8(inner, i))) return false;
    ++count;
  }
  return count >= 1 && count <= 6;
}

// A quoted target as a reader sees it (lenient reading): each gaiji
// ※［＃…］ in it as its character (as written when it resolves to none),
// and a reading 《…》 and a ｜ in it dropped, as the line's view reads them.
std::string target_as_read(std::string_view target) {
  constexpr std::string_view kRef = "※［＃", kOpen = "［", kClose = "］", kQuoteOpen = "「", kQuoteClose = "」";
  constexpr std::string_view kRubyOpen = "《", kRubyClose = "》", kBar = "｜";
  std::string out;
  std::size_t i = 0;
  while (i < target.size()) {
    const std::string_view rest = target.substr(i);
    if (rest.starts_with(kBar)) {
      i += kBar.size();
      continue;
    }
    if (rest.starts_with(kRubyOpen)) {
      const std::size_t close = rest.find(kRubyClose);
      if (close != std::string_view::npos) {
        i += close + kRubyClose.size();
        continue;
      }
    }
    if (rest.starts_with(kRef)) {
      // The ］ that closes the ※［, nested brackets counted.
      std::size_t j = kRef.size(), depth = 1;
      while (j < rest.size() && depth > 0) {
        if (rest.substr(j).starts_with(kOpen)) {
          ++depth;
          j += kOpen.size();
        } else if (rest.substr(j).starts_with(kClose)) {
          --depth;
          j += kClose.size();
        } else {
          ++j;
        }
      }
      if (depth == 0) {
        const std::string_view body = scan::trim_white_space(rest.substr(kRef.size(), j - kRef.size() - kClose.size()));
        std::string_view description = body, reference;
        bool has_reference = false;
        std::size_t comma = std::string_view::npos;
        if (body.starts_with(kQuoteOpen)) {
          const std::size_t q = body.rfind(kQuoteClose);
          if (q != std::string_view::npos && q > kQuoteOpen.size()) {
            description = body.substr(kQuoteOpen.size(), q - kQuoteOpen.size());
            comma = body.find(kIdeographicComma, q);
          }
        } else {
          comma = body.find(kIdeographicComma);
          if (comma != std::string_view::npos) description = scan::trim_white_space(body.substr(0, comma));
        }
        if (comma != std::string_view::npos) {
          reference = scan::trim_white_space(body.substr(comma + kIdeographicComma.size()));
          has_reference = true;
        }
        const syntax::GaijiResolution r = resolve_gaiji(description, has_reference ? &reference : nullptr);
        if (r.resolved()) {
          for (const char32_t cp : r.code_points()) {
            char buf[4];
            out.append(buf, scan::encode_utf8(static_cast<std::uint32_t>(cp), buf));
          }
        } else {
          out.append(rest.substr(0, j));
        }
        i += j;
        continue;
      }
    }
    out.push_back(target[i]);
    ++i;
  }
  return out;
}

// The grammar applied to one ［＃…］ pair of a frame.
class AnnotationRecogniser {
 public:
  AnnotationRecogniser(const Frame& frame, const AnnotationContext& actx, std::uint32_t open, std::uint32_t close)
      : f_(frame), actx_(actx), ctx_(actx.ctx), open_(open), close_(close) {}

  std::optional<Token> run() {
    const auto& body = f_.body;
    if (open_ >= body.size() || close_ >= body.size() || open_ + 1 >= body.size()) return std::nullopt;
    const Event& o = body[open_];
    const Event& c = body[close_];
    const Event& hash = body[open_ + 1];
    if (!o.is(EventTag::PairOpen) || !c.is(EventTag::PairClose) || !hash.is_trigger(core::TriggerKind::Hash)) {
      return std::nullopt;
    }
    bracket_start_ = o.start;
    default_span_ = {o.start, c.end};
    body_ = hash.end <= c.start ? scan::trim_white_space(f_.text.substr(hash.end, c.start - hash.end))
                                : std::string_view();

    if (!body_.empty()) {
      if (const std::optional<KeywordLead> lead = keyword_lead(body_)) {
        if (auto r = keyword(*lead->row, body_.substr(lead->length))) return *r;
      }
      if (actx_.vocabulary) {
        if (const std::optional<KeywordLead> lead = lenient_keyword_lead(body_)) {
          if (auto r = keyword(*lead->row, body_.substr(lead->length))) return *r;
        }
      }
    }
    if (actx_.view != nullptr) {
      if (auto r = range_target()) return *r;
    }
    if (auto r = quoted_target_forms()) return *r;
    // A grammar form whose target is missing is not read again.
    if (actx_.vocabulary && missing_target_ == 0) {
      if (auto r = vocabulary()) return *r;
    }
    const HeadingForm heading = heading_form(body_);
    return node(syntax::NodeRef::of(syntax::build_annotation(
        ctx_, f_.text.substr(default_span_.start, default_span_.len()), syntax::AnnotationKind::Verbatim,
        missing_target_, heading.shape, heading.level)));
  }

 private:
  Token node(syntax::NodeRef ref, core::Span span) const { return Token::of_node(ref, span); }
  Token node(syntax::NodeRef ref) const { return Token::of_node(ref, default_span_); }
  Token node(NodeKind kind, std::uint8_t amount = 0) const {
    return node(syntax::NodeRef::without_record(kind, amount));
  }
  Token section_break(syntax::SectionBreakKind kind) const { return node(syntax::NodeRef::section_break(kind)); }
  Token container_open(ContainerKind kind, std::uint8_t amount = 0) const {
    return Token::of_container(TokenKind::ContainerOpen, kind, amount, default_span_);
  }
  Token container_close(ContainerKind kind) const {
    return Token::of_container(TokenKind::ContainerClose, kind, 0, default_span_);
  }
  Token annotation(std::string_view raw, syntax::AnnotationKind subkind) const {
    return node(syntax::NodeRef::of(syntax::build_annotation(ctx_, raw, subkind)));
  }
  Token kaeriten() const { return node(syntax::build_kaeriten(ctx_, body_)); }

  // The handler of one keyword row, `rest` the body after the row's
  // leading literal; nullopt sends the body on.
  std::optional<Token> keyword(const FormRow& row, std::string_view rest) const {
    const bool whole = rest.empty();
    switch (row.handler) {
      case Handler::PageBreak: if (whole) return node(NodeKind::page_break); break;
      case Handler::SectionBreak:
        if (whole) return section_break(static_cast<syntax::SectionBreakKind>(row.detail));
        break;
      case Handler::AlignEnd: if (whole) return node(NodeKind::align_end, 0); break;
      case Handler::KeigakomiOpen: if (whole) return container_open(ContainerKind::Keigakomi); break;
      case Handler::KeigakomiClose: if (whole) return container_close(ContainerKind::Keigakomi); break;
      case Handler::IndentBlockOpen: if (whole) return container_open(ContainerKind::Indent, 1); break;
      case Handler::AlignEndBlockOpen: if (whole) return container_open(ContainerKind::AlignEnd, 0); break;
      case Handler::IndentBlockClose: if (whole) return container_close(ContainerKind::Indent); break;
      case Handler::AlignEndBlockClose: if (whole) return container_close(ContainerKind::AlignEnd); break;
      case Handler::WarichuOpen:
        if (whole) return annotation(forms(ContainerKind::Warichu).open, syntax::AnnotationKind::WarichuOpen);
        break;
      case Handler::WarichuClose:
        if (whole) return annotation(forms(ContainerKind::Warichu).close, syntax::AnnotationKind::WarichuClose);
        break;
      case Handler::Kaeriten:
        if (whole) return kaeriten();
        break;
      case Handler::AlignEndOffset:
        if (auto a = parse_amount(rest); a && a->rest == "字上げ" && a->value != 0) {
          return node(NodeKind::align_end, a->value);
        }
        break;
      case Handler::Sashie: {
        const std::size_t close_paren = scan::find_substring(rest, 0, "）");
        if (close_paren == scan::npos || close_paren == 0) break;
        if (rest.substr(close_paren + std::string_view("）").size()) != "入る") break;
        // An illustration with a size is the wider vocabulary's.
        if (actx_.vocabulary && rest.substr(0, close_paren).find(kIdeographicComma) != std::string_view::npos) break;
        return node(syntax::build_sashie(ctx_, rest.substr(0, close_paren), syntax::Content::none()));
      }
      case Handler::IndentBlockAmount:
        if (auto a = parse_amount(rest); a && a->rest == "字下げ") {
          return container_open(ContainerKind::Indent, a->value);
        }
        break;
      case Handler::AlignEndBlockOffset:
        if (auto a = parse_amount(rest); a && a->rest == "字上げ") {
          return container_open(ContainerKind::AlignEnd, a->value);
        }
        break;
      case Handler::Okurigana:
        if (is_okurigana_mark(body_)) return kaeriten();
        break;
      case Handler::Indent:
        if (auto a = parse_amount(body_); a && a->rest == "字下げ" && a->value != 0) {
          return node(NodeKind::indent, a->value);
        }
        break;
      default: break;  // not a keyword row
    }
    return std::nullopt;
  }

  // --- quoted targets ---------------------------------------------------------
  struct Targets {
    std::vector<std::string_view> list;
    std::string_view tail;
    std::uint32_t quoted_length = 0;  // from the first 「 to the last 」
  };

  // The first event of the body. The wider vocabulary reads the body as
  // trimmed, keywords and quoted targets alike: white space after ＃ is
  // passed, so that a quotation after it is read as the body's first.
  std::size_t first_body_event() const {
    std::size_t j = open_ + 2;
    if (actx_.vocabulary) {
      while (j < close_ && is_white_space_event(f_.body[j], f_.text)) ++j;
    }
    return j;
  }

  std::optional<Targets> collect_quoted_targets() const {
    const auto& body = f_.body;
    Targets t;
    const std::size_t first = first_body_event();
    std::size_t j = first;
    std::uint32_t tail_start = body[open_ + 1].end;
    while (j < close_ && body[j].is_open(PairKind::quote)) {
      const std::uint32_t p = f_.partner[j];
      if (p == kNoPartner || p >= close_ || !body[p].is(EventTag::PairClose)) {
        return std::nullopt;
      }
      const std::string_view target = f_.text.substr(body[j].end, body[p].start - body[j].end);
      if (!target.empty()) t.list.push_back(target);
      tail_start = body[p].end;
      j = p + 1;
    }
    if (t.list.empty()) return std::nullopt;
    t.tail = scan::trim_white_space(f_.text.substr(tail_start, body[close_].start - tail_start));
    t.quoted_length = tail_start - body[first].start;
    return t;
  }

  // Start of `target` when it stands directly before the ［, else the ［.
  std::uint32_t adjacent_start(std::string_view target) const {
    const std::uint32_t r = bracket_start_;
    if (r >= target.size() && r - target.size() >= actx_.adjacency_floor &&
        f_.text.substr(r - target.size(), target.size()) == target) {
      return r - static_cast<std::uint32_t>(target.size());
    }
    return r;
  }

  // Whether every target stands before the annotation; when one does not, the
  // form is kept verbatim and remembered as one whose target is missing.
  // Lenient reading looks for the words in the line as read.
  bool targets_found(const Targets& t, std::size_t count) const {
    const bool found = std::all_of(t.list.begin(), t.list.begin() + static_cast<std::ptrdiff_t>(count),
                                   [&](std::string_view s) {
                                     return actx_.view != nullptr ? read_find(s).has_value()
                                                                  : actx_.targets.occurs_before(s, bracket_start_);
                                   });
    if (!found) missing_target_ = t.quoted_length;
    return found;
  }

  // Lenient reading: the last occurrence of `target` in the line as read.
  std::optional<core::Span> read_find(std::string_view target) const {
    if (actx_.view == nullptr) return std::nullopt;
    constexpr std::string_view kMarkup[] = {"※［＃", "《", "｜"};
    if (std::none_of(std::begin(kMarkup), std::end(kMarkup),
                     [&](std::string_view m) { return target.find(m) != std::string_view::npos; })) {
      return actx_.view->find_last(target, f_.text, actx_.run);
    }
    return actx_.view->find_last(target_as_read(target), f_.text, actx_.run);
  }

  // Lenient reading: a target that does not stand as text right before the
  // annotation is found in the line as read, and the mark goes over the
  // nodes that hold its words, as a wrapped mark of the wider vocabulary's.
  // Words with a repetition mark ／＼ are marked where they stand too, so
  // that they are text and the mark reads as 〳〵 like any other.
  bool read_elsewhere(std::string_view target) const {
    return actx_.view != nullptr &&
           (adjacent_start(target) == bracket_start_ || target.find("＼") != std::string_view::npos);
  }

  syntax::Content plain(std::string_view s) const { return syntax::Content::from_plain(ctx_.interner->intern(s)); }

  std::optional<Token> quoted_target_forms() const {
    std::optional<Targets> t = collect_quoted_targets();
    if (!t) return std::nullopt;
    if (auto r = bouten(*t)) return r;
    if (auto r = tate_chu_yoko(*t)) return r;
    return heading_hint(*t);
  }

  std::optional<Token> bouten(const Targets& t) const {
    std::string_view rest = t.tail;
    bool left = false;
    if (!consume_prefix(rest, "に")) {
      if (!consume_prefix(rest, "の左に")) return std::nullopt;
      left = true;
    }
    const auto& keywords = syntax::kBoutenKeywords;
    const auto it = std::find(keywords.begin(), keywords.end(), rest);
    if (it == keywords.end()) return std::nullopt;
    // The wider vocabulary's row of the same form reads it (vocabulary()).
    if (t.list.size() == 1 && read_elsewhere(t.list[0])) return std::nullopt;
    if (!targets_found(t, t.list.size())) return std::nullopt;
    std::uint32_t start = bracket_start_;
    syntax::Content target;
    if (t.list.size() == 1) {
      start = adjacent_start(t.list[0]);
      target = plain(t.list[0]);
    } else {
      std::string joined;
      for (std::size_t i = 0; i < t.list.size(); ++i) {
        if (i > 0) joined.append(kIdeographicComma);
        joined.append(t.list[i]);
      }
      target = plain(joined);
    }
    const auto style = static_cast<syntax::BoutenStyle>(it - keywords.begin());
    return node(syntax::build_bouten(ctx_, style, target, left, start < bracket_start_), {start, default_span_.end});
  }

  std::optional<Token> tate_chu_yoko(const Targets& t) const {
    if (t.tail != "は縦中横") return std::nullopt;
    const std::string_view first = t.list[0];
    if (!targets_found(t, 1)) return std::nullopt;
    if (read_elsewhere(first)) {
      const std::optional<core::Span> words = read_find(first);
      syntax::VocabularyMark mark;
      mark.family = syntax::Family::TateChuYoko;
      mark.shape = syntax::Shape::Close;
      mark.wraps = true;
      mark.target = first;
      actx_.view->found = words;
      return node(syntax::build_vocabulary(ctx_, f_.text.substr(default_span_.start, default_span_.len()), mark));
    }
    const std::uint32_t start = adjacent_start(first);
    return node(syntax::build_tate_chu_yoko(ctx_, plain(first), start < bracket_start_), {start, default_span_.end});
  }

  std::optional<Token> heading_hint(const Targets& t) const {
    std::string_view rest = t.tail;
    if (!consume_prefix(rest, "は")) return std::nullopt;
    const HeadingForm form = heading_form(rest);
    if (form.shape != syntax::Shape::Open || form.level == 0) return std::nullopt;
    if (!targets_found(t, t.list.size())) return std::nullopt;
    std::string joined;
    for (std::string_view s : t.list) joined.append(s);
    const auto level = static_cast<syntax::HeadingLevel>(form.level);
    core::Span target{};
    if (actx_.view != nullptr) {
      // The words as read, in the line: a heading over a ruby is a heading.
      const std::optional<core::Span> found = read_find(joined);
      if (!found) {
        missing_target_ = t.quoted_length;
        return std::nullopt;
      }
      target = *found;
    } else {
      target = hint_target(joined);
    }
    return node(syntax::build_heading_hint(ctx_, level, joined, target));
  }

  // The last occurrence of a hint's target between the start of its line
  // (or the end of the line's previous hint) and the hint: the words the
  // hint makes a heading. Knuth–Morris–Pratt, so a line with many hints
  // stays linear (each hint searches only the stretch after the previous
  // one). Empty when the target stands elsewhere.
  core::Span hint_target(std::string_view target) const {
    const std::uint32_t floor = std::min(actx_.hint_floor, bracket_start_);
    const std::string_view hay = f_.text.substr(floor, bracket_start_ - floor);
    const std::size_t m = target.size();
    if (m == 0 || m > hay.size()) return {};
    std::vector<std::size_t> fail(m, 0);
    for (std::size_t i = 1, k = 0; i < m; ++i) {
      while (k > 0 && target[i] != target[k]) k = fail[k - 1];
      if (target[i] == target[k]) ++k;
      fail[i] = k;
    }
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0, k = 0; i < hay.size(); ++i) {
      while (k > 0 && hay[i] != target[k]) k = fail[k - 1];
      if (hay[i] == target[k]) ++k;
      if (k == m) {
        found = i + 1 - m;
        k = fail[k - 1];
      }
    }
    if (found == std::string_view::npos) return {};
    const auto start = static_cast<std::uint32_t>(floor + found);
    return {start, static_cast<std::uint32_t>(start + m)};
  }

  // Lenient reading: a range target 「A」～「B」 and the rest of a quoted-
  // target form: the words from the last A at or before the last B, to
  // that B, in the line as read. A heading hint, or any wrapped form of
  // the table read as if 「A」 were its target.
  std::optional<Token> range_target() const {
    constexpr std::string_view kOpen = "「", kClose = "」", kTo = "」～「";
    if (!body_.starts_with(kOpen)) return std::nullopt;
    const std::size_t to = body_.find(kTo);
    if (to == std::string_view::npos || to <= kOpen.size()) return std::nullopt;
    const std::string_view a = body_.substr(kOpen.size(), to - kOpen.size());
    const std::string_view after = body_.substr(to + kTo.size());
    const std::size_t close = after.find(kClose);
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    const std::string_view b = after.substr(0, close);
    const std::string_view rest = after.substr(close + kClose.size());
    if (a.find(kOpen) != std::string_view::npos || a.find(kClose) != std::string_view::npos ||
        b.find(kOpen) != std::string_view::npos) {
      return std::nullopt;
    }
    const auto quoted_length = static_cast<std::uint32_t>(to + kTo.size() + close + kClose.size());
    // A form of the table with one quoted target.
    const std::string_view form = ctx_.interner->intern(std::string(kOpen) + std::string(a) + std::string(kClose) +
                                                        std::string(rest));
    std::string_view level_rest = rest;
    const bool heading = consume_prefix(level_rest, "は") &&
                         (level_rest == heading_words(1) || level_rest == heading_words(2) ||
                          level_rest == heading_words(3));
    std::optional<VocabularyMatch> m;
    if (!heading) {
      m = match_vocabulary(form);
      if (!m || (m->target != TargetRule::Wrap && m->target != TargetRule::Adjacent)) return std::nullopt;
    }
    const std::optional<core::Span> last = read_find(b);
    std::optional<core::Span> first;
    if (last) first = actx_.view->find_last(target_as_read(a), f_.text, actx_.run, last->start, false);
    if (!last || !first) {
      missing_target_ = quoted_length;
      return std::nullopt;
    }
    const core::Span words{first->start, last->end};
    if (heading) {
      const auto level = static_cast<syntax::HeadingLevel>(level_rest == heading_words(1)   ? 1
                                                           : level_rest == heading_words(2) ? 2
                                                                                            : 3);
      // The notation writer quotes the target: 「A」～「B」 written back.
      const std::string_view quoted = body_.substr(kOpen.size(), quoted_length - kOpen.size() - kClose.size());
      return node(syntax::build_heading_hint(ctx_, level, quoted, words));
    }
    m->mark.wraps = true;
    actx_.view->found = words;
    const std::string_view raw = f_.text.substr(default_span_.start, default_span_.len());
    return node(syntax::build_vocabulary(ctx_, raw, m->mark));
  }

  // --- the wider vocabulary (lenient) -------------------------------------------
  std::optional<Token> vocabulary() const {
    std::optional<VocabularyMatch> m = match_vocabulary(body_);
    if (!m) return std::nullopt;
    if (m->target == TargetRule::Adjacent && actx_.reading_follows) {
      // Before a reading the note stays a mark: the reading's base runs
      // across it.
      m->mark.shape = syntax::Shape::Mark;
    } else if (m->target == TargetRule::Wrap || m->target == TargetRule::Adjacent) {
      const std::string_view target = m->mark.target;
      if (adjacent_start(target) < bracket_start_) {
        m->mark.wraps = true;
      } else if (const std::optional<core::Span> words = read_find(target)) {
        // Found in the line as read: the walk puts the mark over its words.
        m->mark.wraps = true;
        actx_.view->found = words;
      } else if (m->target == TargetRule::Wrap) {
        missing_target_ = m->quoted_length;
        return std::nullopt;
      } else {
        // An editor's note whose words are not in the line is recorded and
        // left as it stands.
        m->mark.shape = syntax::Shape::Mark;
      }
    }
    const std::string_view raw = f_.text.substr(default_span_.start, default_span_.len());
    if (m->mark.family == syntax::Family::Figure) return node(syntax::build_figure(ctx_, raw, m->mark));
    return node(syntax::build_vocabulary(ctx_, raw, m->mark));
  }

  const Frame& f_;
  const AnnotationContext& actx_;
  const syntax::ParseContext& ctx_;
  std::uint32_t open_, close_;
  std::uint32_t bracket_start_ = 0;
  core::Span default_span_;
  std::string_view body_;
  mutable std::uint32_t missing_target_ = 0;
};

}  // namespace

std::optional<Amount> parse_amount(std::string_view text) {
  std::uint32_t value = 0;
  std::size_t i = 0;
  bool any = false;
  while (i < text.size()) {
    unsigned digit;
    std::size_t len;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= '0' && c <= '9') {
      digit = c - '0';
      len = 1;
    } else if (c == 0xEF && i + 3 <= text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBC &&
               static_cast<unsigned char>(text[i + 2]) >= 0x90 && static_cast<unsigned char>(text[i + 2]) <= 0x99) {
      digit = static_cast<unsigned char>(text[i + 2]) - 0x90u;  // ０..９
      len = 3;
    } else {
      break;
    }
    const std::uint64_t times_ten = std::uint64_t{value} * 10;
    value = times_ten > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(times_ten);
    const std::uint64_t plus = std::uint64_t{value} + digit;
    value = plus > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(plus);
    any = true;
    i += len;
  }
  if (!any || value >= 256) return std::nullopt;
  return Amount{static_cast<std::uint8_t>(value), text.substr(i)};
}

// --- the line as read -------------------------------------------------------------

void ReadView::add_text(std::string_view text, std::uint32_t at) {
  if (text.empty()) return;
  pieces_.push_back({static_cast<std::uint32_t>(chars_.size()), {at, static_cast<std::uint32_t>(at + text.size())}, false});
  chars_.append(text);
}

void ReadView::add_node(std::string_view words, core::Span span) {
  if (words.empty()) return;
  pieces_.push_back({static_cast<std::uint32_t>(chars_.size()), span, true});
  chars_.append(words);
}

std::optional<core::Span> ReadView::find_last(std::string_view target, std::string_view text, core::Span tail,
                                              std::uint32_t before, bool closes) {
  if (target.empty()) return std::nullopt;
  const std::size_t size = chars_.size();
  const std::size_t count = pieces_.size();
  if (tail.end > tail.start) add_text(text.substr(tail.start, tail.len()), tail.start);
  const auto piece_of = [&](std::size_t v) {
    return std::prev(std::upper_bound(pieces_.begin(), pieces_.end(), v,
                                      [](std::size_t x, const Piece& p) { return x < p.view_start; }));
  };
  const auto start_of = [&](std::size_t v) {
    const auto p = piece_of(v);
    return p->node ? p->source.start : static_cast<std::uint32_t>(p->source.start + (v - p->view_start));
  };
  // Only the last kWindow bytes of the line as read are searched, so a
  // mark costs at most a window's reading however long its line is.
  const std::size_t floor = chars_.size() > kWindow + target.size() ? chars_.size() - kWindow - target.size() : 0;
  const std::string_view hay = std::string_view(chars_).substr(floor);
  std::size_t pos = hay.rfind(target);
  while (pos != std::string_view::npos && pos > 0 && start_of(floor + pos) > before) pos = hay.rfind(target, pos - 1);
  pos = pos == std::string_view::npos || start_of(floor + pos) > before ? std::string_view::npos : floor + pos;
  std::optional<core::Span> out;
  if (pos != std::string_view::npos) {
    const auto first = piece_of(pos);
    const auto last = piece_of(pos + target.size() - 1);
    const std::uint32_t start =
        first->node ? first->source.start : static_cast<std::uint32_t>(first->source.start + (pos - first->view_start));
    const std::uint32_t end = last->node ? last->source.end
                                         : static_cast<std::uint32_t>(last->source.start +
                                                                      (pos + target.size() - last->view_start));
    out = core::Span{start, end};
    // The mark goes right after the words, so the text from there to the
    // annotation comes after it when the notation is written back: a
    // bracket there read as text could pair with the annotation's own and
    // read differently. Such a target is not taken.
    constexpr std::string_view kBrackets[] = {"［", "］", "〔", "〕"};
    const std::size_t after = pos + target.size();
    for (auto p = std::next(last); closes && p != pieces_.end() && out; ++p) {
      if (p->node) continue;
      const std::size_t from = std::max<std::size_t>(p->view_start, after);
      const std::size_t to = std::next(p) == pieces_.end() ? chars_.size() : std::next(p)->view_start;
      if (from >= to) continue;
      const std::string_view words = std::string_view(chars_).substr(from, to - from);
      for (const std::string_view b : kBrackets) {
        if (words.find(b) != std::string_view::npos) out.reset();
      }
    }
    if (closes && out && !last->node) {
      const std::size_t to = std::next(last) == pieces_.end() ? chars_.size() : std::next(last)->view_start;
      const std::string_view words = std::string_view(chars_).substr(after, to - after);
      for (const std::string_view b : kBrackets) {
        if (words.find(b) != std::string_view::npos) out.reset();
      }
    }
  }
  chars_.resize(size);
  pieces_.resize(count);
  return out;
}

// --- target index ---------------------------------------------------------------

TargetIndex::TargetIndex(std::string_view text, std::span<const Event> events, std::span<const PairLink> links)
    : text_(text),
      events_(events),
      links_(links),
      budget_(static_cast<std::int64_t>(2 * text.size() + 65536)) {}

bool TargetIndex::occurs_before(std::string_view target, std::uint32_t end) {
  if (target.empty()) return true;
  if (end > text_.size()) end = static_cast<std::uint32_t>(text_.size());
  if (!first_end_.empty()) {
    if (const EndSlot& slot = end_slot(target, syntax::Interner::hash(target)); slot.length != 0) {
      return slot.end <= end;
    }
  }
  Memo& m = memo_[target];
  if (m.found_end <= end) return true;
  if (end < target.size()) return false;

  // Most targets stand right before their annotation or close to it: look
  // there first, in a window of bounded size.
  const std::uint64_t window_start = end > kNearWindow + target.size() ? end - kNearWindow - target.size() : 0;
  if (window_start >= m.searched_to) {
    const std::string_view window = text_.substr(window_start, end - window_start);
    budget_ -= static_cast<std::int64_t>(window.size());
    if (const std::size_t pos = scan::find_substring(window, 0, target); pos != scan::npos) {
      m.found_end = std::min<std::uint64_t>(m.found_end, window_start + pos + target.size());
      return true;
    }
  }
  if (end <= m.searched_to) return false;

  // Then search forward from where the last search of this target stopped:
  // no occurrence ends at or before searched_to, so none starts before
  // searched_to - len + 1.
  const std::uint64_t from = m.searched_to >= target.size() ? m.searched_to - target.size() + 1 : 0;
  const std::size_t pos = scan::find_substring(text_.substr(0, end), from, target);
  budget_ -= static_cast<std::int64_t>(end - from);
  bool found = false;
  if (pos != scan::npos) {
    m.found_end = std::min<std::uint64_t>(m.found_end, pos + target.size());
    found = true;
  } else {
    m.searched_to = end;
  }
  if (budget_ < 0 && !batch_built_) build_batch();
  return found;
}

TargetIndex::EndSlot& TargetIndex::end_slot(std::string_view target, std::uint64_t hash) {
  // The multiplication's high bits are the best mixed.
  for (std::size_t i = static_cast<std::size_t>(hash >> 32) & end_mask_;; i = (i + 1) & end_mask_) {
    EndSlot& slot = first_end_[i];
    if (slot.length == 0) return slot;
    if (slot.tag != static_cast<std::uint32_t>(hash) || slot.length != target.size()) continue;
    const char* at = text_.data() + slot.offset;
    if (at == target.data() || std::memcmp(at, target.data(), target.size()) == 0) return slot;
  }
}

// Collects every text quoted right after ［＃ or after white space that
// follows it (and the quotes that follow it back to back), and finds the
// first occurrence of each in one pass.
void TargetIndex::build_batch() {
  batch_built_ = true;
  // Quote opens by start offset → the close's span.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> quote_close;  // open start, close start
  for (const PairLink& l : links_) {
    if (l.kind == PairKind::quote) quote_close.emplace_back(l.open.start, l.close.start);
  }
  std::sort(quote_close.begin(), quote_close.end());
  // The first place from `from` on where `below` turns false, in a sorted
  // range: the stride doubles from `from`, then the last stride is halved,
  // so a place d on takes about 2 log d steps whatever the range's length.
  // Lookups here mostly land a few places past the one before.
  const auto gallop = [](auto from, auto last, auto below) {
    auto lo = from;
    auto hi = from;
    for (std::ptrdiff_t stride = 1; hi != last && below(*hi); stride *= 2) {
      lo = hi + 1;
      hi = last - hi > stride ? hi + stride : last;
    }
    return std::partition_point(lo, hi, below);
  };

  // Every quoted target, repeats included, in text order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> quoted;  // offset, length
  auto quote_at = quote_close.begin();  // where the last lookup landed
  for (std::size_t i = 0; i + 2 < events_.size(); ++i) {
    if (!events_[i].is_open(PairKind::bracket) || !events_[i + 1].is_trigger(core::TriggerKind::Hash)) continue;
    // White space before the first quotation, as the wider vocabulary's
    // recogniser passes it.
    std::size_t j = i + 2;
    while (j < events_.size() && is_white_space_event(events_[j], text_)) ++j;
    while (j < events_.size() && events_[j].is_open(PairKind::quote)) {
      const std::uint32_t open_start = events_[j].start;
      const auto opens_before = [open_start](const std::pair<std::uint32_t, std::uint32_t>& q) {
        return q.first < open_start;
      };
      // An annotation inside a quote comes after the quote's close was
      // found: search from the start then.
      if (quote_at != quote_close.begin() && !opens_before(*(quote_at - 1))) quote_at = quote_close.begin();
      quote_at = gallop(quote_at, quote_close.end(), opens_before);
      const auto it = quote_at;
      if (it == quote_close.end() || it->first != open_start) break;
      if (it->second > events_[j].end) quoted.emplace_back(events_[j].end, it->second - events_[j].end);
      // The event after the 」 (events are in text order).
      const std::uint32_t close_start = it->second;
      const auto next = gallop(events_.begin() + static_cast<std::ptrdiff_t>(j), events_.end(),
                               [close_start](const Event& e) { return e.start < close_start; });
      if (next == events_.end()) break;
      j = static_cast<std::size_t>(next - events_.begin()) + 1;
    }
  }
  if (quoted.empty()) return;

  // Each distinct target once, its slot holding its place in `targets` until
  // the pass has found where it first ends. At least twice as many slots as
  // targets keep the probes short.
  const std::size_t capacity = std::bit_ceil(2 * quoted.size());
  first_end_.assign(capacity, EndSlot{});
  end_mask_ = capacity - 1;
  std::vector<std::string_view> targets;
  for (const auto& [offset, length] : quoted) {
    const std::string_view target = text_.substr(offset, length);
    const std::uint64_t hash = syntax::Interner::hash(target);
    EndSlot& slot = end_slot(target, hash);
    if (slot.length != 0) continue;
    slot = EndSlot{targets.size(), offset, length, static_cast<std::uint32_t>(hash)};
    targets.push_back(target);
  }
  const scan::Automaton automaton(targets);
  const std::vector<std::uint64_t> first = automaton.first_occurrences(text_);
  for (EndSlot& slot : first_end_) {
    if (slot.length != 0) slot.end = first[slot.end];
  }
}

std::optional<Token> classify_annotation(const Frame& frame, const AnnotationContext& actx, std::uint32_t open,
                                         std::uint32_t close) {
  return AnnotationRecogniser(frame, actx, open, close).run();
}

}  // namespace kirune::parse::classify
