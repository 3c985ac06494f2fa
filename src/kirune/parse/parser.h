#pragma once
// The one driver: every parse, whoever asks for it, runs here. Sanitize,
// place the text, hold to the 4 GiB cap, build events, pair brackets, then
// hand everything to the classify walk. A Parser owns the memory its parses
// live in and keeps it warm from one parse to the next.
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <variant>

#include "kirune/parse/document.h"
#include "kirune/support/arena_block.h"
#include "kirune/support/retaining_resource.h"

namespace kirune::parse {

inline constexpr std::uint64_t kMaxSanitizedLength = 0xFFFFFFFFull;

// Why a text could not be parsed at all.
struct Refusal {
  enum class Reason : std::uint8_t {
    invalid_utf8,  // offset: the first bad byte of the input
    too_long,      // offset: the length the sanitized text would have had
  };
  Reason reason = Reason::invalid_utf8;
  std::uint64_t offset = 0;
};

// Whether the caller's text outlives the parse. When it does, a text that
// sanitizing leaves as it is is read in place instead of copied.
enum class Residence : std::uint8_t { copied, in_place };

// The first half of a parse: sanitize, place the text (in place or one
// arena copy), events, pairing. A sanitized text over `cap` is refused with
// its length. Parser::parse runs it and then the walk; stage tests and the
// front end's benchmark call it alone.
std::variant<FrontEndResult, Refusal> front_end(const ParseInput& input, std::uint64_t cap = kMaxSanitizedLength);

class Parser {
 public:
  Parser() = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser();

  // Parses `source`, replacing the previous parse. A refused text leaves the
  // empty document. `cap` lowers the length cap (tests use small ones).
  std::optional<Refusal> parse(std::string_view source, ParseOptions leniency, Residence residence = Residence::copied,
                               std::uint64_t cap = kMaxSanitizedLength);

  // Parses `source` with its normalized text handed to `stream` as the walk
  // writes it (see NormalizedStream), for a caller that renders it once; no
  // document is kept. `source` need only live for the call.
  std::optional<Refusal> parse_streamed(std::string_view source, ParseOptions leniency, NormalizedStream& stream,
                                        std::uint64_t cap = kMaxSanitizedLength);

  // The current parse, with the sanitized text its spans point into.
  const ParsedDocument& document() const noexcept;

  // Ends the current parse and hands its arena back to the system: the first
  // chunk's pages and every later chunk. The heap arrays stay for the next
  // parse. The parser stays usable.
  void release_memory() noexcept;

 private:
  std::optional<Refusal> run(std::string_view source, ParseOptions leniency, Residence residence, std::uint64_t cap,
                             NormalizedStream* stream);
  void prepare(std::size_t source_size);
  void end_parse() noexcept;

  // The arena's first chunk grows to the largest text seen; later chunks
  // come from `chunks_`, which keeps them for the next parse. The heap arrays
  // of a finished parse are handed back through `recycled_`.
  support::ArenaBlock first_chunk_;
  std::optional<support::RetainingResource> chunks_;
  std::optional<std::pmr::monotonic_buffer_resource> arena_;
  Recycled recycled_;
  std::optional<ParsedDocument> parsed_;
  // document() without a parse: each parser's own, as its structure is kept.
  ParsedDocument empty_;
};

}  // namespace kirune::parse
