#pragma once
// Gaiji references ※［＃description、reference］: the quoted and plain forms,
// and resolution through the combining-sequence, men-ku-ten and description
// tables.
#include <cstdint>
#include <optional>
#include <string_view>

#include "kirune/parse/classify/frame.h"
#include "kirune/syntax/builders.h"

namespace kirune::parse::classify {

struct GaijiMatch {
  const syntax::GaijiNode* node;
  core::Span span;  // from the ※ (or the ［ without one) to the end of the ］
  // Strict reading would resolve it otherwise, or read no gaiji here: a
  // code found by GaijiRules::codes resolved it.
  bool by_lenient_code = false;
};

// The lenient rules a gaiji is read by (ParseOptions).
struct GaijiRules {
  bool nested_quotes = false;  // nested_gaiji_quotations
  bool codes = false;          // gaiji_codes
  // The bracket has no ※ in front (gaiji_codes): it is a gaiji only when a
  // code in its reference resolves it.
  bool without_mark = false;
};

// The ［ at body index `open`, directly preceded by a ※ at `ref_start` (or,
// with rules.without_mark, `ref_start` is the ［ itself).
std::optional<GaijiMatch> recognize_gaiji(const Frame& frame, const syntax::ParseContext& ctx,
                                          std::uint32_t ref_start, std::uint32_t open = 0, GaijiRules rules = {});

syntax::GaijiResolution resolve_gaiji(std::string_view description, const std::string_view* reference);

// As above; with `codes`, each part of the reference between 、 is tried as
// a code too (U+XXXX, 第N水準P-R-C, or P-R-C alone), the first that resolves
// winning over the description. `by` gets the code that resolved it (empty
// when the description did, or nothing); `lenient` whether a part did that
// the whole reference would not have.
syntax::GaijiResolution resolve_gaiji(std::string_view description, const std::string_view* reference, bool codes,
                                      std::string_view& by, bool& lenient);

// Whether a plain-form reference has one of the accepted shapes: "U+" and 1
// to 6 hexadecimal digits, or a men-ku-ten code such as 第3水準1-85-54.
bool is_plain_reference(std::string_view r);

}  // namespace kirune::parse::classify
