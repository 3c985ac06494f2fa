#include "kirune/parse/parser.h"

#include <cstring>
#include <string>

#include "kirune/parse/sanitize.h"
#include "kirune/parse/classify/walk.h"
#include "kirune/core/fatal.h"
#include "kirune/support/eytzinger_map.h"

namespace kirune::parse {

void enforce_length_cap(std::uint64_t length) {
  if (length > kMaxSanitizedLength) {
    core::fatal("source too long for u32 span offsets (" + std::to_string(length) + " bytes)");
  }
}

std::optional<FrontEndResult> try_front_end(const ParseInput& input, std::uint64_t cap,
                                            std::uint64_t* sanitized_length) {
  parse::Sanitized sanitized = parse::sanitize(input.source);
  const std::string_view text = sanitized.text();
  if (sanitized_length != nullptr) *sanitized_length = text.size();

  // The cap is checked before the copy so that an oversized text is refused
  // without first being copied.
  if (text.size() > cap) return std::nullopt;

  // The text the parse reads and its spans point into: the caller's source
  // when it outlives the result and sanitizing left it as it was, else one
  // exact-size arena copy (sanitize's own buffer goes when `sanitized` does).
  std::string_view copy;
  if (!sanitized.owned && input.source_outlives_result) {
    copy = text;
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
  parse::EventList raw = parse::build_events(copy, input.arena);
  parse::Paired paired = parse::pair_brackets(std::move(raw), input.arena, diagnostics);

  return FrontEndResult{std::move(diagnostics),   input.arena,    copy, std::move(paired.events),
                        std::move(paired.links), input.recycled, input.leniency,
                        std::move(sanitized.edits)};
}

FrontEndResult run_front_end(const ParseInput& input) {
  std::uint64_t length = 0;
  std::optional<FrontEndResult> handoff = try_front_end(input, kMaxSanitizedLength, &length);
  if (!handoff) enforce_length_cap(length);
  return std::move(*handoff);
}

std::optional<ParsedDocument> try_run_pipeline(const ParseInput& input, std::uint64_t cap) {
  std::optional<FrontEndResult> handoff = try_front_end(input, cap, nullptr);
  if (!handoff) return std::nullopt;
  return classify::walk(std::move(*handoff));
}

ParsedDocument run_pipeline(const ParseInput& input) {
  return classify::walk(run_front_end(input));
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
