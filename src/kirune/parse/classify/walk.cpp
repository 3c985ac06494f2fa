// The classify walk. Paired events in; tokens out to the normalized-text
// writer. One pass over the events: each event joins at most one frame, and
// each frame is classified or replayed once, so the walk is linear in the
// events plus the recognisers' own work. Nothing here adds a diagnostic.
//
// States: top level; a frame collecting the events of a ［ 《 or 《《 pair
// until its matching close; literal mode inside 「…」 and 〔…〕, which copies
// everything as text. Frames and literal mode never nest into each other.
//
// Lenient reading holds each line's tokens until its line feed (or a block)
// and reads their words into a ReadView (classify/annotation.h), so that a
// quoted target is found in its line as read and its mark put over the
// nodes holding the words; strict reading writes each token as it comes.
#include "kirune/parse/classify/walk.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>

#include "kirune/parse/classify/annotation.h"
#include "kirune/parse/classify/gaiji.h"
#include "kirune/parse/classify/ruby.h"
#include "kirune/parse/classify/segments.h"
#include "kirune/core/fatal.h"
#include "kirune/scan/utf8.h"
#include "kirune/syntax/builders.h"

namespace kirune::parse::classify {
namespace {

using core::PairKind;
using core::TriggerKind;

struct OpenEntry {
  PairKind kind;
  std::uint32_t index;  // body index of the PairOpen
};

class ClassifyWalk {
 public:
  ClassifyWalk(const FrontEndResult& h, NormalizedWriter& writer, const syntax::ParseContext& ctx,
             TargetIndex& targets, std::pmr::memory_resource* scratch,
             std::pmr::vector<LenientConstruct>& lenient_only)
      : text_(h.sanitized),
        writer_(writer),
        lenient_only_(lenient_only),
        ctx_(ctx),
        actx_{ctx, targets, 0, 0, h.leniency.wider_vocabulary, h.leniency.wider_ruby_bases,
              h.leniency.nested_gaiji_quotations, h.leniency.gaiji_codes},
        leniency_(h.leniency),
        unclosed_(h.unclosed),
        bracket_opens_(scratch),
        body_(scratch),
        partner_(scratch),
        stack_(scratch),
        blocks_(scratch),
        held_gaiji_(scratch),
        line_(scratch),
        line_pos_(scratch) {
    read_view_ = h.leniency.wider_vocabulary;
    body_.resize(16);
    partner_.resize(16);
    stack_.reserve(8);
  }

  void run(const EventList& events) {
    events_ = events.data();
    const Event* const end = events.data() + events.size();
    end_ = end;
    for (const Event* at = events.data(); at != end; ++at) {
      cur_ = at;
      if (literal_) {
        at = pass_literal(at, end);
        if (at == end) break;
        literal_event(*at);
        continue;
      }
      const Event& ev = *at;
      if (frame_open_) {
        frame_event(ev);
      } else {
        top_level_event(at, end);
      }
    }
    release_note();
    if (frame_open_) replay_frame();
    if (ref_pending_) open_run(ref_start_);
    flush(static_cast<std::uint32_t>(text_.size()));
    release_held();
    flush_line();
  }

 private:
  // --- text run and emission -------------------------------------------------
  void open_run(std::uint32_t p) {
    if (!run_open_) {
      run_open_ = true;
      run_start_ = p;
      run_has_bar_ = false;
      run_has_bracket_ = false;
    }
  }

  // A ｜ joins the open run; the ruby recogniser takes the last one as the
  // start of an explicit base.
  void bar(std::uint32_t p) {
    open_run(p);
    run_has_bar_ = true;
    last_bar_ = p;
  }

  // Any event that becomes text: a ｜ among them is remembered.
  void text_event(const Event& ev) {
    if (ev.is_trigger(TriggerKind::Bar)) {
      bar(ev.start);
    } else {
      open_run(ev.start);
    }
  }

  // Emits the open run up to p (when non-empty) and closes it.
  void flush(std::uint32_t p) {
    if (run_open_ && run_start_ < p) put(Token::text_run({run_start_, p}));
    run_open_ = false;
  }

  void line_feed(std::uint32_t p) {
    hint_floor_ = p + 1;
    flush(p);
    put(Token::line_feed(p));
  }

  void emit(const Token& token) {
    flush(token.span.start);
    put(token);
  }

  // Every token reaches the writer through here, after any held back.
  void put(const Token& token) {
    if (holding_) release_held();
    if (token.kind != TokenKind::TextRun && token.kind != TokenKind::LineFeed) {
      note_lenient(token.span);
      if (leniency_.replacing_blocks && token.kind != TokenKind::Node) return put_block(token);
      if (leniency_.replacing_blocks && is_block_form(token)) return put_block(token);
    }
    deliver(token);
  }

  // --- lenient: blocks that replace -----------------------------------------
  // The blocks open around here, innermost last, as the body writer keeps
  // them: an opener pushes, any close ends the innermost. An opener of the
  // indent or the end-aligned family whose innermost open block is of its
  // own family replaces that block: the writer and the block matching close
  // it first, so a run of such openers stays one block deep.
  enum class BlockFamily : std::uint8_t { other, indent, align_end };

  static bool is_block_form(const Token& token) {
    if (token.node.kind != core::NodeKind::annotation) return false;
    const syntax::VocabularyMark& m = token.node.as<syntax::AnnotationNode>().mark;
    return m.family != syntax::Family::None && (m.shape == syntax::Shape::BlockOpen || m.shape == syntax::Shape::BlockClose);
  }

  // A container token, or a block form of the wider vocabulary.
  void put_block(const Token& token) {
    bool open = token.kind == TokenKind::ContainerOpen;
    BlockFamily family = BlockFamily::other;
    if (token.kind == TokenKind::Node) {
      const syntax::VocabularyMark& m = token.node.as<syntax::AnnotationNode>().mark;
      open = m.shape == syntax::Shape::BlockOpen;
      if (m.family == syntax::Family::HangingIndent || m.family == syntax::Family::LineLength) {
        family = BlockFamily::indent;
      }
    } else if (token.container == core::ContainerKind::Indent) {
      family = BlockFamily::indent;
    } else if (token.container == core::ContainerKind::AlignEnd) {
      family = BlockFamily::align_end;
    }
    if (!open) {
      if (!blocks_.empty()) blocks_.pop_back();
      deliver(token);
      return;
    }
    if (family != BlockFamily::other && !blocks_.empty() && blocks_.back() == family) {
      Token replacing = token;
      replacing.replaces = true;
      deliver(replacing);
      return;  // the block it replaces stood where it stands
    }
    blocks_.push_back(family);
    deliver(token);
  }

  // --- lenient: the line as read ------------------------------------------------
  // Lenient reading holds a line's tokens until its line feed, and reads
  // their words into the view, so that a quoted target found in the line as
  // read can be marked over the nodes that hold its words. Strict reading
  // writes each token as it comes.
  void deliver(const Token& token) {
    if (!read_view_) {
      writer_.write_token(token);
      return;
    }
    // A line feed or a block ends the paragraph.
    if (token.kind == TokenKind::LineFeed || token.kind == TokenKind::ContainerOpen ||
        token.kind == TokenKind::ContainerClose || (token.kind == TokenKind::Node && token.node.is_block())) {
      flush_line();
      writer_.write_token(token);
      return;
    }
    line_.push_back(token);
    line_pos_.push_back(token.span.start);
    read_token(token);
    if (line_.size() >= kMaxHeld) flush_line();
  }

  // The most tokens a line holds back. A mark is placed by a walk back over
  // the held tokens and an insert among them, so a line of many marks would
  // cost the square of its marks; past this many the line so far is written
  // and its words read no more, as at a line feed, which keeps each mark's
  // cost bounded.
  static constexpr std::size_t kMaxHeld = 4096;

  void flush_line() {
    for (const Token& t : line_) writer_.write_token(t);
    line_.clear();
    line_pos_.clear();
    view_.clear();
  }

  // A content's words as read: its text, and each gaiji as its character.
  void append_words(const syntax::Content& c) {
    if (c.is_plain()) {
      words_.append(c.plain());
    } else if (c.is_segments()) {
      for (std::size_t k = 0; k < c.length; ++k) {
        const syntax::Segment& seg = c.segments()[k];
        if (seg.tag == syntax::Segment::Tag::Text) words_.append(seg.text());
        if (seg.tag == syntax::Segment::Tag::Gaiji) append_gaiji(*seg.gaiji(), {});
      }
    }
  }

  // A gaiji as its character; one that resolves to none as written.
  void append_gaiji(const syntax::GaijiNode& g, core::Span span) {
    if (!g.resolution.resolved()) {
      words_.append(text_.substr(span.start, span.len()));
      return;
    }
    for (const char32_t cp : g.resolution.code_points()) {
      char buf[4];
      words_.append(buf, scan::encode_utf8(static_cast<std::uint32_t>(cp), buf));
    }
  }

  void read_token(const Token& token) {
    if (token.kind == TokenKind::TextRun) {
      view_.add_text(text_.substr(token.span.start, token.span.len()), token.span.start);
      return;
    }
    if (token.kind != TokenKind::Node) return;
    words_.clear();
    switch (token.node.kind) {
      case core::NodeKind::ruby: append_words(token.node.as<syntax::RubyNode>().base); break;
      case core::NodeKind::gaiji: append_gaiji(token.node.as<syntax::GaijiNode>(), token.span); break;
      case core::NodeKind::bouten: append_words(token.node.as<syntax::BoutenNode>().target); break;
      case core::NodeKind::tate_chu_yoko: append_words(token.node.as<syntax::TateChuYokoNode>().text); break;
      default: return;
    }
    view_.add_node(words_, token.span);
  }

  // Whether a held token holds words (or opens a mark over words): a mark
  // placed at its position goes before it.
  static bool holds_words(const Token& t) {
    if (t.kind == TokenKind::TextRun) return true;
    if (t.kind != TokenKind::Node) return false;
    switch (t.node.kind) {
      case core::NodeKind::ruby:
      case core::NodeKind::gaiji:
      case core::NodeKind::bouten:
      case core::NodeKind::tate_chu_yoko:
        return true;
      case core::NodeKind::annotation:
        return t.node.as<syntax::AnnotationNode>().is_wrapped_open();
      default:
        return false;
    }
  }

  // The place in the held line for a mark at sanitized `p`: after every
  // token before p and every token at p that holds no words (the Close of
  // an earlier mark on the same words, so that marks nest in the order
  // written); a text run across p is split there.
  std::size_t line_place(std::uint32_t p) {
    for (std::size_t i = line_.size(); i-- > 0;) {
      const Token& t = line_[i];
      if (t.kind == TokenKind::TextRun && t.span.start < p && p < t.span.end) {
        const Token rest = Token::text_run({p, t.span.end});
        line_[i].span.end = p;
        line_.insert(line_.begin() + static_cast<std::ptrdiff_t>(i + 1), rest);
        line_pos_.insert(line_pos_.begin() + static_cast<std::ptrdiff_t>(i + 1), p);
        return i + 1;
      }
      if (line_pos_[i] < p || (line_pos_[i] == p && !holds_words(t))) return i + 1;
    }
    return 0;
  }

  void insert_held(std::size_t at, const Token& token, std::uint32_t pos) {
    line_.insert(line_.begin() + static_cast<std::ptrdiff_t>(at), token);
    line_pos_.insert(line_pos_.begin() + static_cast<std::ptrdiff_t>(at), pos);
  }

  // A mark whose words the recogniser found in the line as read, at
  // sanitized `words`: its Close (the annotation) right after them, its Open
  // before them. The text in between stays as it was written, so no word is
  // printed twice.
  void place_read_mark(syntax::VocabularyMark mark, const Token& close, core::Span words) {
    flush(body_[0].start);
    if (holding_) release_held();
    note_lenient(close.span);
    insert_held(line_place(words.end), close, words.end);
    mark.shape = syntax::Shape::Open;
    mark.wraps = false;
    const Token open = Token::of_node(syntax::build_vocabulary(ctx_, {}, mark), {words.start, words.start});
    insert_held(line_place(words.start), open, words.start);
    if (line_.size() >= kMaxHeld) flush_line();
  }

  // --- lenient: what strict reading would have left as text ------------------
  // A construct met inside a quotation read as markup, or anywhere after an
  // unclosed opener read as text, stands only in the lenient reading.
  void note_lenient(core::Span span) {
    if (after_unclosed_) {
      lenient_only_.push_back({span, LenientRule::after_unclosed_opener, unclosed_at_});
    } else if (quote_depth_ > 0) {
      lenient_only_.push_back({span, LenientRule::in_quotation, 0});
    } else if (!bracket_opens_.empty()) {
      lenient_only_.push_back({span, LenientRule::in_brackets, 0});
    }
  }

  // --- lenient: unclosed openers ---------------------------------------------
  // The pairing pass lists the openers it left open in text order, as the
  // walk meets them, so a cursor finds each in turn.
  bool is_unclosed_opener(const Event& ev) {
    while (next_unclosed_ < unclosed_.size() && events_[unclosed_[next_unclosed_]].start < ev.start) {
      ++next_unclosed_;
    }
    return next_unclosed_ < unclosed_.size() && events_[unclosed_[next_unclosed_]].start == ev.start;
  }

  // After an unclosed opener read as text (lenient), the unclosed openers
  // right after `at` (a text of 「) change nothing but the cursor of the
  // unclosed list: the first has set or left the state they would set, and
  // opened the run. They are passed in one loop that compares event indices,
  // which follow text order as the starts do. Returns the last event passed.
  const Event* pass_unclosed(const Event* at, const Event* end) {
    if (!run_open_ || ref_pending_) return at;
    auto index = static_cast<std::size_t>(at - events_);
    std::size_t next = next_unclosed_;
    while (at + 1 != end && at[1].tag == EventTag::PairOpen) {
      ++index;
      while (next < unclosed_.size() && unclosed_[next] < index) ++next;
      if (next == unclosed_.size() || unclosed_[next] != index) break;
      ++at;
    }
    next_unclosed_ = next;
    return at;
  }

  // --- lenient: ruby over gaiji ----------------------------------------------
  // Gaiji at the top level are held back, with the text token in front of
  // them, until the next token shows whether a 《reading》 follows them.
  void emit_gaiji(const Token& token) {
    const std::uint32_t start = token.span.start;
    const bool contiguous = holding_ && !held_gaiji_.empty() && held_gaiji_.back().span.end == start;
    if (run_open_ && run_start_ < start) {
      if (holding_) release_held();
      held_text_ = true;
      held_text_span_ = {run_start_, start};
      held_bar_ = run_has_bar_ && last_bar_ >= run_start_;
      held_last_bar_ = last_bar_;
      holding_ = true;
    } else if (!contiguous && holding_) {
      release_held();
    }
    run_open_ = false;
    // A gaiji whose brackets hold a line break is held too: re-emitted, it
    // stands on one line, and must read the same there.
    note_lenient(token.span);
    held_gaiji_.push_back(token);
    holding_ = true;
  }

  void release_held() {
    if (!holding_) return;
    holding_ = false;
    if (held_text_) deliver(Token::text_run(held_text_span_));
    for (const Token& g : held_gaiji_) deliver(g);
    held_text_ = false;
    held_gaiji_.clear();
  }

  // The held gaiji as the base of the 《…》 frame right after them; false
  // when the frame gives no reading.
  bool ruby_over_held_gaiji() {
    if (run_open_ || !holding_ || held_gaiji_.empty() || held_gaiji_.back().span.end != body_[0].start) return false;
    const auto last = static_cast<std::uint32_t>(body_len_ - 1);
    if (static_cast<EventTag>(body_[last].tag) != EventTag::PairClose || body_[0].end >= body_[last].start) {
      return false;
    }
    const syntax::Content reading =
        build_segmented_content(frame(), actx_, 1, last, body_[0].end, body_[last].start);
    if (reading.empty()) return false;

    // The text in front: after the run's last ｜ (an explicit base starting
    // at the ｜), else the kanji at its end.
    const std::uint32_t first_gaiji = held_gaiji_.front().span.start;
    std::uint32_t text_start = first_gaiji;
    std::uint32_t ruby_start = first_gaiji;
    bool explicit_base = false;
    if (held_text_) {
      if (held_bar_) {
        explicit_base = true;
        ruby_start = held_last_bar_;
        text_start = held_last_bar_ + 3;
      } else {
        text_start = kanji_run_start(text_, held_text_span_.start, first_gaiji);
        ruby_start = text_start;
      }
    }
    std::array<syntax::Segment, 8> local;
    std::pmr::monotonic_buffer_resource scratch(local.data(), sizeof local);
    std::pmr::vector<syntax::Segment> segments(&scratch);
    segments.reserve(held_gaiji_.size() + 1);
    if (text_start < first_gaiji) {
      segments.push_back(syntax::Segment::of_text(ctx_.interner->intern(text_.substr(text_start, first_gaiji - text_start))));
    }
    for (const Token& g : held_gaiji_) {
      segments.push_back(syntax::Segment::of_gaiji(&g.node.as<syntax::GaijiNode>()));
    }
    const syntax::NodeRef node = syntax::build_ruby(ctx_, syntax::build_content(ctx_, segments), reading, explicit_base);

    holding_ = false;
    if (held_text_ && held_text_span_.start < ruby_start) {
      deliver(Token::text_run({held_text_span_.start, ruby_start}));
    }
    held_text_ = false;
    held_gaiji_.clear();
    // The ruby stands for the gaiji under it.
    while (!lenient_only_.empty() && lenient_only_.back().span.start >= first_gaiji) lenient_only_.pop_back();
    if (after_unclosed_ || quote_depth_ > 0 || !bracket_opens_.empty()) {
      note_lenient({ruby_start, body_[last].end});
    } else {
      lenient_only_.push_back({{ruby_start, body_[last].end}, LenientRule::ruby_over_gaiji, 0});
    }
    deliver(Token::of_node(node, {ruby_start, body_[last].end}));
    return true;
  }

  // --- top level --------------------------------------------------------------
  // The event at `at`; may pass events after it too, leaving `at` at the last
  // one passed.
  void top_level_event(const Event*& at, const Event* end) {
    const Event& ev = *at;
    if (note_held_ && !(ev.is_open(PairKind::ruby) && ev.start == held_note_.span.end)) release_note();
    if (ref_pending_ && !ev.is_open(PairKind::bracket)) {
      ref_pending_ = false;
      open_run(ref_start_);
    }
    switch (ev.tag) {
      case EventTag::Trigger:
        if (ev.trigger == TriggerKind::RefMark) {
          ref_pending_ = true;
          ref_start_ = ev.start;
          return;
        }
        text_event(ev);
        return;
      case EventTag::PairOpen:
        if (leniency_.unclosed_openers_as_text && is_unclosed_opener(ev)) {
          release_note();
          // Inside a quotation read as markup, strict reading would copy the
          // opener as text anyway.
          if (!after_unclosed_ && quote_depth_ == 0 && bracket_opens_.empty()) {
            after_unclosed_ = true;
            unclosed_at_ = ev.start;
          }
          if (ref_pending_) {
            ref_pending_ = false;
            open_run(ref_start_);
          }
          open_run(ev.start);
          at = pass_unclosed(at, end);
          return;
        }
        switch (ev.pair) {
          case PairKind::bracket:
          case PairKind::ruby:
          case PairKind::double_ruby:
            open_frame(ev);
            return;
          case PairKind::tortoise:
            if (leniency_.markup_in_brackets) {
              bracket_opens_.push_back(ev.start);
              open_run(ev.start);
              return;
            }
            literal(ev);
            return;
          case PairKind::quote:
            if (leniency_.markup_in_quotations) {
              ++quote_depth_;
              open_run(ev.start);
              return;
            }
            literal(ev);
            return;
        }
        return;
      case EventTag::Newline:
        line_feed(ev.start);
        return;
      case EventTag::PairClose:
        // A quotation or bracket read as markup ends here; any other close at
        // the top level ends a pair whose opener was taken as text.
        if (ev.pair == PairKind::quote && quote_depth_ > 0) --quote_depth_;
        open_run(ev.start);
        if (ev.pair == PairKind::tortoise && !bracket_opens_.empty()) {
          run_has_bracket_ = true;
          bracket_open_ = bracket_opens_.back();
          bracket_end_ = ev.end;
          bracket_opens_.pop_back();
        }
        return;
      case EventTag::Text:
      case EventTag::Unmatched:
        open_run(ev.start);
        return;
    }
  }

  // Literal mode from the opener `ev` to its partner.
  void literal(const Event& ev) {
    flush(ev.start);
    open_run(ev.start);
    literal_ = true;
    literal_kind_ = ev.pair;
    depth_ = 1;
  }

  // --- literal mode ------------------------------------------------------------
  void literal_event(const Event& ev) {
    const bool same_kind = ev.pair == literal_kind_;
    switch (ev.tag) {
      case EventTag::PairOpen:
        if (same_kind && depth_ != 0xFFFFFFFFu) ++depth_;
        open_run(ev.start);
        return;
      case EventTag::PairClose:
        open_run(ev.start);
        if (same_kind) leave_literal_level();
        return;
      case EventTag::Newline:
        line_feed(ev.start);
        return;
      case EventTag::Text:
      case EventTag::Trigger:
      case EventTag::Unmatched:
        text_event(ev);
        return;
    }
  }

  // The events from `at` that only extend the open run in literal mode (all
  // but a line feed, a ｜ and the literal's own close), passed in one tight
  // loop that counts the nested opens of the literal's kind. Returns the
  // first event it leaves to literal_event.
  const Event* pass_literal(const Event* at, const Event* end) {
    if (!run_open_) return at;
    const PairKind kind = literal_kind_;
    // An open of the literal's kind, told by the first word of the event
    // (its tag and its kind, read through one mask).
    const std::uint32_t own_open = head_word(EventTag::PairOpen, kind);
    const std::uint32_t tag_and_kind = head_word(static_cast<EventTag>(0xFF), static_cast<PairKind>(0xFF));
    std::uint64_t opens = 0;
    for (;; ++at) {
      const Event* const run = at;
      while (at != end && (head_of(at) & tag_and_kind) == own_open) ++at;
      opens += static_cast<std::uint64_t>(at - run);
      if (at == end) break;
      const Event& ev = *at;
      if (ev.tag == EventTag::Newline || (ev.tag == EventTag::Trigger && ev.trigger == TriggerKind::Bar) ||
          (ev.tag == EventTag::PairClose && ev.pair == kind)) {
        break;
      }
    }
    // The depth stops at the largest count, as one open at a time would.
    depth_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(depth_ + opens, 0xFFFFFFFFu));
    return at;
  }

  // The first word of an event with this tag and pair kind, its other bytes
  // zero.
  static_assert(offsetof(Event, tag) == 0 && offsetof(Event, trigger) == 1 && offsetof(Event, pair) == 2);
  static std::uint32_t head_of(const Event* ev) {
    std::uint32_t word;
    std::memcpy(&word, ev, sizeof word);
    return word;
  }
  static std::uint32_t head_word(EventTag tag, PairKind kind) {
    const std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(tag), 0, static_cast<std::uint8_t>(kind), 0};
    std::uint32_t word;
    std::memcpy(&word, bytes.data(), sizeof word);
    return word;
  }

  void leave_literal_level() {
    const std::uint32_t before = depth_;
    if (depth_ > 0) --depth_;
    if (before < 2) literal_ = false;
  }

  // --- frames -------------------------------------------------------------------
  void open_frame(const Event& ev) {
    frame_open_ = true;
    frame_kind_ = ev.pair;
    body_len_ = 0;
    stack_.clear();
    push_body(ev, kNoPartner);
    stack_.push_back(OpenEntry{frame_kind_, 0});
    frame_ref_ = false;
    if (frame_kind_ == PairKind::bracket && ref_pending_) {
      frame_ref_ = true;
      frame_ref_start_ = ref_start_;
      ref_pending_ = false;
    }
  }

  // The frame's events and partners live in the first body_len_ slots of
  // their lists, which grow by doubling and are kept from frame to frame.
  void push_body(const Event& ev, std::uint32_t partner) {
    if (body_len_ == body_.size()) {
      body_.resize(2 * body_len_);
      partner_.resize(2 * body_len_);
    }
    body_[body_len_] = ev;
    partner_[body_len_] = partner;
    ++body_len_;
  }

  std::uint32_t next_body_index() const {
    if (body_len_ >= 0xFFFFFFFFu) core::fatal("body_idx fits u32 (corpus body lengths are bounded)");
    return static_cast<std::uint32_t>(body_len_);
  }

  void frame_event(const Event& ev) {
    const std::uint32_t index = next_body_index();
    if (ev.tag == EventTag::PairOpen) {
      stack_.push_back(OpenEntry{ev.pair, index});
      push_body(ev, kNoPartner);
    } else if (ev.tag == EventTag::PairClose && close_in_frame(ev, index)) {
      // partnered inside close_in_frame
    } else {
      push_body(ev, kNoPartner);
    }
    if (stack_.empty()) {
      frame_open_ = false;
      classify_frame();
    }
  }

  // Matches a close against the nearest open of its kind on the frame's stack.
  bool close_in_frame(const Event& ev, std::uint32_t index) {
    for (std::size_t k = stack_.size(); k-- > 0;) {
      if (stack_[k].kind != ev.pair) continue;
      const std::uint32_t open = stack_[k].index;
      stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(k));
      push_body(ev, open);
      partner_[open] = index;
      return true;
    }
    return false;
  }

  Frame frame() const {
    return Frame{{body_.data(), body_len_}, {partner_.data(), body_len_}, text_};
  }

  void classify_frame() {
    if (!body_[0].is(EventTag::PairOpen)) {
      core::fatal("internal error: entered unreachable code: frame body[0] must be PairOpen");
    }
    switch (frame_kind_) {
      case PairKind::bracket:
        if (frame_ref_) {
          if (const auto gaiji = recognize_gaiji(frame(), ctx_, frame_ref_start_, 0,
                                                 {actx_.nested_gaiji_quotes, actx_.gaiji_codes})) {
            gaiji_token(*gaiji);
            return;
          }
          open_run(frame_ref_start_);
        } else if (actx_.gaiji_codes) {
          // ［＃description、code…］ without ※: a gaiji when the code resolves.
          if (const auto gaiji =
                  recognize_gaiji(frame(), ctx_, body_[0].start, 0, {actx_.nested_gaiji_quotes, true, true})) {
            gaiji_token(*gaiji);
            return;
          }
        }
        if (annotate()) return;
        break;
      case PairKind::ruby:
        if (const auto token =
                recognize_ruby(frame(),
                       TextRun{run_open_, run_start_, run_has_bar_, last_bar_, run_has_bracket_, bracket_open_,
                               bracket_end_, note_held_ ? held_note_.span.start : 0},
                       actx_)) {
          emit(*token);
          if (note_held_) {
            note_held_ = false;
            if (!after_unclosed_ && quote_depth_ == 0 && bracket_opens_.empty()) {
              lenient_only_.push_back({token->span, LenientRule::ruby_across_note, 0});
            }
            put(held_note_);
          }
          return;
        }
        release_note();
        if (leniency_.ruby_over_gaiji && ruby_over_held_gaiji()) return;
        break;
      case PairKind::double_ruby:
        if (const auto token = recognize_double_ruby(frame(), actx_)) {
          flush(body_[0].start);
          put(*token);
          return;
        }
        break;
      case PairKind::tortoise:
      case PairKind::quote:
        break;  // these open literal mode, never a frame
    }
    replay_frame();
  }

  void gaiji_token(const GaijiMatch& gaiji) {
    const Token token = Token::of_node(syntax::NodeRef::of(gaiji.node), gaiji.span);
    if (gaiji.by_lenient_code && !after_unclosed_ && quote_depth_ == 0 && bracket_opens_.empty()) {
      lenient_only_.push_back({gaiji.span, LenientRule::gaiji_code, 0, gaiji.node->resolved_by});
    }
    if (leniency_.ruby_over_gaiji) {
      emit_gaiji(token);
    } else {
      emit(token);
    }
  }

  bool annotate() {
    const auto last = static_cast<std::uint32_t>(body_len_ - 1);
    AnnotationContext actx = actx_;
    actx.adjacency_floor = run_open_ ? run_start_ : body_[0].start;
    actx.hint_floor = hint_floor_;
    actx.reading_follows = leniency_.ruby_across_notes && cur_ + 1 != end_ && cur_[1].is_open(PairKind::ruby) &&
                           cur_[1].start == cur_->end;
    if (read_view_) {
      // Gaiji held for a reading are read before the words are looked for.
      if (holding_) release_held();
      actx.view = &view_;
      actx.run = run_open_ && run_start_ < body_[0].start ? core::Span{run_start_, body_[0].start} : core::Span{};
      view_.found.reset();
    }
    const std::optional<Token> token = classify_annotation(frame(), actx, 0, last);
    if (!token) return false;
    if (token->kind == TokenKind::Node && token->node.kind == core::NodeKind::heading_hint) hint_floor_ = token->span.end;
    if (token->kind == TokenKind::Node && token->node.kind == core::NodeKind::annotation) {
      const syntax::AnnotationNode& a = token->node.as<syntax::AnnotationNode>();
      if (a.mark.wraps && read_view_ && view_.found) {
        place_read_mark(a.mark, *token, *view_.found);
        return true;
      }
      if (a.mark.wraps) open_wrapped_target(a.mark, token->span.start);
      if (note_before_reading(a, token->span)) {
        held_note_ = *token;
        note_held_ = true;
        return true;
      }
    }
    emit(*token);
    return true;
  }

  // --- lenient: ruby across notes ---------------------------------------------
  // An unrecognised annotation or an editor's note right between text and a
  // 《: held back, with the text run left open, until the reading shows
  // whether it takes that text as its base.
  bool note_before_reading(const syntax::AnnotationNode& a, core::Span span) const {
    if (!leniency_.ruby_across_notes || a.mark.wraps || !run_open_ || run_start_ >= span.start) return false;
    if (a.mark.family != syntax::Family::None && a.mark.family != syntax::Family::EditorNote) return false;
    return cur_ + 1 != end_ && cur_[1].is_open(PairKind::ruby) && cur_[1].start == span.end;
  }

  void release_note() {
    if (!note_held_) return;
    note_held_ = false;
    emit(held_note_);
  }

  // The Open end of a quoted target that stands right before its annotation
  // (the recogniser checked it lies in the open text run): a mark of no text
  // of its own where the target starts, so that the target stays text
  // between the two. Its source is the target's words: the node list shows
  // the Open over them and the Close over the annotation, as the grammar's
  // one node spans both.
  void open_wrapped_target(syntax::VocabularyMark mark, std::uint32_t bracket) {
    const auto start = static_cast<std::uint32_t>(bracket - mark.target.size());
    mark.shape = syntax::Shape::Open;
    mark.wraps = false;
    flush(start);
    put(Token::of_node(syntax::build_vocabulary(ctx_, {}, mark), {start, bracket}));
    open_run(start);
  }

  // A frame no recogniser took: its bytes become text, its line feeds stay
  // line feeds, and nothing inside is looked at again.
  void replay_frame() {
    frame_open_ = false;
    if (frame_ref_) open_run(frame_ref_start_);
    for (const Event& ev : frame().body) {
      if (ev.tag == EventTag::Newline) {
        line_feed(ev.start);
      } else {
        text_event(ev);
      }
    }
  }

  std::string_view text_;
  NormalizedWriter& writer_;
  std::pmr::vector<LenientConstruct>& lenient_only_;
  std::uint32_t quote_depth_ = 0;  // quotations read as markup, open around here
  bool after_unclosed_ = false;    // an unclosed opener was read as text
  std::uint32_t unclosed_at_ = 0;
  const syntax::ParseContext& ctx_;
  AnnotationContext actx_;
  ParseOptions leniency_;

  const Event* events_ = nullptr;
  const Event* cur_ = nullptr;  // the event the walk is at
  const Event* end_ = nullptr;
  bool note_held_ = false;
  Token held_note_ = {};
  std::span<const std::uint32_t> unclosed_;  // the unclosed openers' event indices
  std::size_t next_unclosed_ = 0;            // the first one the walk has not passed


  bool run_open_ = false;
  std::uint32_t run_start_ = 0;
  std::uint32_t hint_floor_ = 0;  // AnnotationContext::hint_floor
  bool run_has_bar_ = false;
  std::uint32_t last_bar_ = 0;
  // Brackets 〔 read as text (markup in brackets), open around here, and the
  // last pair closed in the open run.
  std::pmr::vector<std::uint32_t> bracket_opens_;
  bool run_has_bracket_ = false;
  std::uint32_t bracket_open_ = 0;
  std::uint32_t bracket_end_ = 0;

  bool ref_pending_ = false;
  std::uint32_t ref_start_ = 0;

  bool literal_ = false;
  PairKind literal_kind_ = PairKind::quote;
  std::uint32_t depth_ = 0;

  bool frame_open_ = false;
  PairKind frame_kind_ = PairKind::bracket;
  std::pmr::vector<Event> body_;
  std::pmr::vector<std::uint32_t> partner_;
  std::size_t body_len_ = 0;
  std::pmr::vector<OpenEntry> stack_;
  bool frame_ref_ = false;
  std::uint32_t frame_ref_start_ = 0;

  std::pmr::vector<BlockFamily> blocks_;

  bool holding_ = false;
  bool held_text_ = false;
  core::Span held_text_span_;
  bool held_bar_ = false;
  std::uint32_t held_last_bar_ = 0;
  std::pmr::vector<Token> held_gaiji_;

  // Lenient reading: the line's tokens held until its line feed, the place
  // of each in the sanitized text (a placed mark's, where it was put), and
  // the line's words as read.
  bool read_view_ = false;
  std::pmr::vector<Token> line_;
  std::pmr::vector<std::uint32_t> line_pos_;
  ReadView view_;
  std::string words_;
};

}  // namespace

ParsedDocument walk(FrontEndResult&& h, NormalizedStream* stream) {
  if (h.sanitized.size() > 0xFFFFFFFFull) core::fatal("sanitize asserts source.len() <= u32::MAX");

  // Interned strings are the bracketed constructs' bases, readings and
  // annotation arguments: two per pair size the table (one slot per 32 bytes
  // of text left most slots of a realistic text's table empty). One per pair
  // fills it past 3/4 on lenient reading, where probes grow long and the
  // table is rebuilt once.
  syntax::Interner interner(h.arena, h.sanitized.size(), 2 * h.pair_links.size());
  const syntax::ParseContext ctx{h.arena, &interner};
  NormalizedWriter writer(h.sanitized, h.arena, h.pair_links.size(), stream);
  writer.find_accent_segments(h.pair_links);
  TargetIndex targets(h.sanitized, h.events, h.pair_links);
  std::pmr::vector<LenientConstruct> lenient_only(h.arena);

  {
    // Frame scratch: small frames stay on this stack frame; larger ones spill
    // to the arena and the memory is reused for every later frame.
    std::array<std::byte, 1024> local;
    std::pmr::monotonic_buffer_resource scratch(local.data(), local.size(), h.arena);
    ClassifyWalk walk(h, writer, ctx, targets, &scratch, lenient_only);
    walk.run(h.events);
  }

  // The slot table goes before the registry arrays are laid out, which can
  // then take its place on the heap.
  interner.release_slots();
  WriterOutput out = writer.finish(h.recycled);
  return ParsedDocument{std::move(out.registry_keys), std::move(out.registry_values),
                        std::move(h.diagnostics),     std::move(out.normalized),
                        std::move(h.pair_links),      std::move(out.source_nodes),
                        std::move(lenient_only),      h.leniency,
                        std::move(out.accent_segments),
                        h.sanitized,                  std::move(h.edits),
                        std::move(h.rewritten)};
}

}  // namespace kirune::parse::classify
