#pragma once
// The records that pass between the driver's stages: the hand-off to the
// classify stage, and the finished parse that the renderers and JSON views read.
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/parse/normalized_text.h"
#include "kirune/parse/pairing.h"
#include "kirune/parse/sanitize.h"
#include "kirune/parse/events.h"
#include "kirune/core/diagnostic.h"
#include "kirune/types.h"

namespace kirune::parse {

struct TextStructure;  // parse/structure.h
// The heap arrays of an earlier parse, handed back (see `recycle`) so that
// the next parse of a document writes into memory that is already touched
// instead of fresh pages. Contents are discarded; only capacity is kept.
struct Recycled {
  std::vector<core::Diagnostic> diagnostics;
  std::vector<std::uint32_t> registry_keys;
  std::vector<RegistryEntry> registry_values;
};

// The reading rules are the public ParseOptions (kirune/types.h): all off
// is the strict walk.

// What the caller supplies: its UTF-8 text (unchanged, valid UTF-8), the
// arena that everything outliving the call is placed in, and optionally the
// arrays of an earlier parse to write into.
struct ParseInput {
  std::string_view source;
  std::pmr::memory_resource* arena = nullptr;
  Recycled* recycled = nullptr;
  ParseOptions leniency = {};
  // The caller keeps `source` alive and unchanged as long as the result: a
  // text that sanitizing left as it was is then read in place, not copied.
  bool source_outlives_result = false;
};

// Everything the classify stage receives from the front end (sanitize,
// events, pairing). Diagnostics so far: sanitize's, then the pairing pass's.
struct FrontEndResult {
  std::vector<core::Diagnostic> diagnostics;
  std::pmr::memory_resource* arena = nullptr;
  std::string_view sanitized;   // the source, `rewritten` or an arena copy
  parse::EventList events;      // paired events, in the arena
  parse::PairLinks pair_links;  // in the arena
  parse::UnclosedOpens unclosed;  // in the arena: indices into `events`, text order
  Recycled* recycled = nullptr; // registry arrays to reuse, when given
  ParseOptions leniency = {};
  SourceEdits edits = {};       // sanitize's record, for source positions
  // The text sanitizing rewrote, when `sanitized` is read in it rather than
  // copied into the arena: whoever keeps the result's spans keeps this too.
  std::shared_ptr<const std::string> rewritten = {};
};

// Why a construct was read only because of a lenient rule: strict reading
// leaves its text as it stands.
enum class LenientRule : std::uint8_t {
  in_quotation,
  after_unclosed_opener,
  ruby_over_gaiji,
  in_brackets,
  gaiji_code,         // a gaiji resolved by a code only lenient reading reads
  ruby_across_note,   // a reading over the base before an annotation
};

struct LenientConstruct {
  core::Span span;
  LenientRule rule;
  std::uint32_t opener = 0;  // after_unclosed_opener: where the unclosed opener stands
  std::string_view code = {};  // gaiji_code: the code that resolved the gaiji (arena)
};

// One finished parse. The heap arrays are owned here; the arena-backed
// fields (normalized text, pair links, source nodes, and every node they
// refer to) stay valid as long as the arena.
struct ParsedDocument {
  std::vector<std::uint32_t> registry_keys;    // Eytzinger order
  std::vector<RegistryEntry> registry_values;  // parallel to the keys
  std::vector<core::Diagnostic> diagnostics;
  std::pmr::string normalized;
  parse::PairLinks pair_links;
  std::pmr::vector<SourceNode> source_nodes;
  // Constructs only a lenient rule recognised, in text order (empty in
  // strict mode).
  std::pmr::vector<LenientConstruct> lenient_only;
  // The rules the text was read with.
  ParseOptions leniency = {};
  // The accent segments that hold Latin text, in text order.
  std::pmr::vector<AccentSegment> accent_segments;
  // The sanitized text every span points into (the caller's text, an arena
  // copy, or `rewritten`), and sanitize's record of what it changed, for
  // source positions.
  std::string_view sanitized = {};
  SourceEdits edits = {};
  std::shared_ptr<const std::string> rewritten = {};
  // The text's structure, kept by find_structure on first use.
  mutable std::shared_ptr<const TextStructure> structure = {};

  // The registry entry of the sentinel at `offset`, or nullptr.
  const RegistryEntry* lookup(std::uint32_t offset) const;
};

// Hands a finished parse's heap arrays to `into` for the next parse.
void recycle(ParsedDocument&& doc, Recycled& into);

}  // namespace kirune::parse
