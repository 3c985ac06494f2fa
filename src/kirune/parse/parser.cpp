#include "kirune/parse/parser.h"

#include <cstring>
#include <utility>

#include "kirune/parse/classify/walk.h"
#include "kirune/parse/sanitize.h"
#include "kirune/scan/utf8.h"
#include "kirune/support/eytzinger_map.h"

namespace kirune::parse {

namespace {
// A short rewritten text is copied into the arena, whose memory is warm,
// rather than kept in an allocation of its own.
constexpr std::size_t kKeepRewrittenFrom = 64 * 1024;
}  // namespace

std::variant<FrontEndResult, Refusal> front_end(const ParseInput& input, std::uint64_t cap) {
  parse::Sanitized sanitized = parse::sanitize(input.source);
  const std::string_view text = sanitized.text();

  // The cap is checked before the copy so that an oversized text is refused
  // without first being copied.
  if (text.size() > cap) return Refusal{Refusal::Reason::too_long, text.size()};

  // The text the parse reads and its spans point into: the caller's source
  // when it outlives the result and sanitizing left it as it was; the text
  // sanitizing wrote (every text with CR line ends), kept as it is; else one
  // exact-size arena copy.
  std::string_view copy;
  std::shared_ptr<const std::string> rewritten;
  if (!sanitized.owned && input.source_outlives_result) {
    copy = text;
  } else if (sanitized.owned && text.size() >= kKeepRewrittenFrom) {
    rewritten = std::make_shared<const std::string>(std::move(sanitized.buffer));
    copy = *rewritten;
  } else if (!text.empty()) {
    auto* bytes = static_cast<char*>(input.arena->allocate(text.size(), 1));
    std::memcpy(bytes, text.data(), text.size());
    copy = std::string_view(bytes, text.size());
  }

  std::vector<core::Diagnostic> diagnostics;
  if (input.recycled != nullptr) {
    diagnostics = std::move(input.recycled->diagnostics);
    diagnostics.assign(sanitized.diagnostics.begin(), sanitized.diagnostics.end());
  } else {
    diagnostics = std::move(sanitized.diagnostics);
  }
  parse::BracketCounts counts;
  parse::EventList raw = parse::build_events(copy, input.arena, &counts);
  parse::Paired paired = parse::pair_brackets(std::move(raw), input.arena, diagnostics, &counts);

  return FrontEndResult{std::move(diagnostics),    input.arena,    copy,           std::move(paired.events),
                        std::move(paired.links),   std::move(paired.unclosed), input.recycled, input.leniency,
                        std::move(sanitized.edits), std::move(rewritten)};
}

Parser::~Parser() { end_parse(); }

void Parser::end_parse() noexcept {
  if (parsed_) {
    recycle(std::move(*parsed_), recycled_);
    parsed_.reset();
  }
}

void Parser::prepare(std::size_t source_size) {
  end_parse();
  // Four bytes per source byte hold a typical parse in the first chunk.
  const std::size_t want = source_size * 4;
  if (want > first_chunk_.size()) {
    arena_.reset();
    first_chunk_.release();
    first_chunk_.reset(want);
  }
  if (!chunks_) chunks_.emplace();
  if (arena_) {
    arena_->release();
  } else if (first_chunk_.data() != nullptr) {
    arena_.emplace(first_chunk_.data(), first_chunk_.size(), &*chunks_);
  } else {
    arena_.emplace(&*chunks_);
  }
}

std::optional<Refusal> Parser::parse(std::string_view source, ParseOptions leniency, Residence residence,
                                     std::uint64_t cap) {
  return run(source, leniency, residence, cap, nullptr);
}

std::optional<Refusal> Parser::parse_streamed(std::string_view source, ParseOptions leniency, NormalizedStream& stream,
                                              std::uint64_t cap) {
  std::optional<Refusal> refused = run(source, leniency, Residence::in_place, cap, &stream);
  end_parse();
  return refused;
}

std::optional<Refusal> Parser::run(std::string_view source, ParseOptions leniency, Residence residence,
                                   std::uint64_t cap, NormalizedStream* stream) {
  const std::size_t valid = scan::valid_utf8_prefix(source);
  if (valid != source.size()) {
    end_parse();
    return Refusal{Refusal::Reason::invalid_utf8, valid};
  }
  prepare(source.size());
  std::variant<FrontEndResult, Refusal> handoff =
      front_end({source, &*arena_, &recycled_, leniency, residence == Residence::in_place}, cap);
  if (Refusal* refused = std::get_if<Refusal>(&handoff)) return *refused;
  FrontEndResult& result = std::get<FrontEndResult>(handoff);
  parsed_.emplace(classify::walk(std::move(result), stream));
  return std::nullopt;
}

const ParsedDocument& Parser::document() const noexcept {
  // A parser whose last parse was refused, or that has not parsed yet, holds
  // the empty document.
  return parsed_ ? *parsed_ : empty_;
}

void Parser::release_memory() noexcept {
  end_parse();
  // The arena gives its later chunks back to `chunks_`, which gives them to
  // the heap when it goes; the first chunk keeps its address range only.
  arena_.reset();
  chunks_.reset();
  first_chunk_.discard();
}

const RegistryEntry* ParsedDocument::lookup(std::uint32_t offset) const {
  return support::eytzinger_get<RegistryEntry>(registry_keys, registry_values, offset);
}

void recycle(ParsedDocument&& doc, Recycled& into) {
  into.diagnostics = std::move(doc.diagnostics);
  into.registry_keys = std::move(doc.registry_keys);
  into.registry_values = std::move(doc.registry_values);
}

}  // namespace kirune::parse
