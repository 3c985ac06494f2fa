#pragma once
// The ［＃…］ annotation grammar: the handlers of the form table's rows
// (classify/vocabulary) — keyword forms found by the table's anchored
// automaton over the body, amounts, quoted-target forms (emphasis marks,
// vertical-in-horizontal, heading hints) — and the generic Annotation that
// keeps whatever nothing else recognised.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kirune/parse/classify/frame.h"
#include "kirune/parse/normalized_text.h"
#include "kirune/parse/pairing.h"
#include "kirune/scan/automaton.h"
#include "kirune/syntax/builders.h"

namespace kirune::parse::classify {

// Leading ASCII or full-width digits as an amount below 256, and the text
// after them.
struct Amount {
  std::uint8_t value;
  std::string_view rest;
};
std::optional<Amount> parse_amount(std::string_view text);

// Answers "does `target` occur in the text, ending at or before `end`?"
// exactly as a substring search over text[0, end) would, without making many
// annotations with absent targets quadratic: a target is looked for first in
// a short window before `end` (where it usually stands), then forward from
// where the last search of the same target stopped; once direct searching
// has read about twice the text, the first occurrence of every target quoted
// in the document is found in one automaton pass.
class TargetIndex {
 public:
  TargetIndex(std::string_view text, std::span<const Event> events, std::span<const PairLink> links);

  bool occurs_before(std::string_view target, std::uint32_t end);

  bool batch_built() const { return batch_built_; }

 private:
  static constexpr std::uint64_t kNearWindow = 4096;

  struct Memo {
    std::uint64_t searched_to = 0;                       // no occurrence ends at or before this
    std::uint64_t found_end = scan::Automaton::kAbsent;  // end of the earliest occurrence seen
  };

  // The batched targets and where each first ends, in one flat table
  // (open addressing, linear probing): a slot holds the target's place in
  // the text, so a lookup reads one slot and, when the length and the low
  // bits of the hash agree, the target's bytes. A length of 0 marks a free
  // slot (targets are never empty). Targets of one length are common
  // (numbered names): the hash bits spare reading the bytes of the others,
  // away in the text.
  struct EndSlot {
    std::uint64_t end = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t tag = 0;
  };

  void build_batch();
  // The slot of `target`, or of the free slot where it would go.
  EndSlot& end_slot(std::string_view target, std::uint64_t hash);

  std::string_view text_;
  std::span<const Event> events_;
  std::span<const PairLink> links_;
  std::int64_t budget_;
  bool batch_built_ = false;
  std::unordered_map<std::string_view, Memo> memo_;
  std::vector<EndSlot> first_end_;
  std::size_t end_mask_ = 0;
};

// Lenient reading: the words of the open line (the paragraph) as a reader
// sees them, for finding a quoted target there. A text run counts as it
// stands; a ruby counts as its base (its reading and its ｜ do not), a gaiji
// as its character, an emphasis or tate-chu-yoko node as its words; every
// other node (indents, annotations, marks) counts as nothing. A found
// target maps back to the sanitized text, and a target that begins or ends
// inside a ruby's base (or another node) takes the whole node.
//
// Bound: the view holds the current line only (the paragraph) and is
// cleared at every line feed and block, so a mark never searches the text
// behind its paragraph; within it, a mark reads only the last kWindow bytes
// of the view (and the open run in front, which is read once), so the
// search stays linear in the text however many marks a long line has.
class ReadView {
 public:
  static constexpr std::size_t kWindow = 4096;

  void clear() {
    chars_.clear();
    pieces_.clear();
  }
  // Text read as it stands, `at` its sanitized offset.
  void add_text(std::string_view text, std::uint32_t at);
  // A node read as `words`, standing for the sanitized `span` as a whole.
  void add_node(std::string_view words, core::Span span);
  // The sanitized span of the last occurrence of `target` in the view
  // followed by text[tail.start, tail.end) (the walk's open run), whole
  // nodes at its ends, starting at or before `before`; nullopt when it is
  // not there. With `closes`, the mark's Close goes after the words: an
  // occurrence followed by a bracket read as text is not taken (see the
  // source).
  std::optional<core::Span> find_last(std::string_view target, std::string_view text, core::Span tail,
                                      std::uint32_t before = 0xFFFFFFFFu, bool closes = true);

  // Set by the recogniser when a mark's words were found through the view
  // (not directly in the run in front): where the walk puts the mark.
  std::optional<core::Span> found;

 private:
  struct Piece {
    std::uint32_t view_start;
    core::Span source;
    bool node;
  };
  std::string chars_;
  std::vector<Piece> pieces_;
};

// Everything an annotation classification needs besides the frame.
struct AnnotationContext {
  const syntax::ParseContext& ctx;
  TargetIndex& targets;
  // The earliest offset a target may be absorbed from: the start of the text
  // run in front of the ［. Text before it already belongs to an emitted
  // construct, and absorbing it would write it twice.
  std::uint32_t adjacency_floor = 0;
  // Where a heading hint's target may start: its line's start, or the end
  // of the line's previous hint.
  std::uint32_t hint_floor = 0;
  // Lenient reading's wider vocabulary is read (classify/vocabulary).
  bool vocabulary = false;
  // An implicit ruby base is the run of the class of the character before
  // 《 (classify/ruby), or the accent span 〔…〕 right before it.
  bool wider_bases = false;
  // A gaiji description may hold quotations (classify/gaiji).
  bool nested_gaiji_quotes = false;
  // A gaiji reference's codes are read wherever they stand (classify/gaiji).
  bool gaiji_codes = false;
  // Lenient reading: the line's words as read, and the open run in front
  // of the ［ (empty when none). Null in strict reading.
  ReadView* view = nullptr;
  core::Span run{};
  // A reading 《 follows the ］ right away and may take its base across the
  // annotation (ParseOptions::ruby_across_notes): an editor's note then
  // leaves its target as text for the reading.
  bool reading_follows = false;
};

// ［…］ between body indices `open` and `close` of the frame: the token it
// becomes (a node, or a container boundary), or nothing when the pair is no
// annotation at all (no ＃ after the ［).
std::optional<Token> classify_annotation(const Frame& frame, const AnnotationContext& actx,
                                         std::uint32_t open, std::uint32_t close);

}  // namespace kirune::parse::classify
