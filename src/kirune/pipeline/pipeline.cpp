#include "kirune/pipeline/pipeline.h"

#include <cstring>
#include <string>

#include "kirune/pipeline/lexer/phase0_sanitize.h"
#include "kirune/pipeline/lexer/phase3_classify.h"
#include "kirune/spec/fatal.h"
#include "kirune/veb/map.h"

namespace kirune::pipeline {

void enforce_length_cap(std::uint64_t length) {
  if (length > kMaxSanitizedLength) {
    spec::fatal("source too long for u32 span offsets (" + std::to_string(length) + " bytes)");
  }
}

PhaseHandoff run_front_end(const LexerInput& input) {
  lexer::Sanitized sanitized = lexer::sanitize(input.source);
  const std::string_view text = sanitized.text();

  // The cap is checked before the copy so that an oversized text is refused
  // without first being copied.
  enforce_length_cap(text.size());

  // One exact-size arena copy; Phase 0's own buffer goes when `sanitized` does.
  std::string_view copy;
  if (!text.empty()) {
    auto* bytes = static_cast<char*>(input.arena->allocate(text.size(), 1));
    std::memcpy(bytes, text.data(), text.size());
    copy = std::string_view(bytes, text.size());
  }

  std::vector<spec::Diagnostic> diagnostics = std::move(sanitized.diagnostics);
  lexer::EventList raw = lexer::build_events(copy, input.arena);
  lexer::Paired paired = lexer::pair_brackets(raw, input.arena, diagnostics);

  return PhaseHandoff{std::move(diagnostics), input.arena, copy, std::move(paired.events),
                      std::move(paired.links)};
}

ParsedDocument run_pipeline(const LexerInput& input) {
  return lexer::classify(run_front_end(input));
}

const RegistryEntry* ParsedDocument::lookup(std::uint32_t offset) const {
  return veb::eytzinger_get<RegistryEntry>(registry_keys, registry_values, offset);
}

}  // namespace kirune::pipeline
