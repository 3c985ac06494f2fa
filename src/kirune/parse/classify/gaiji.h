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
  core::Span span;  // from the ※ to the end of the ］
};

// The ［ at body index `open`, directly preceded by a ※ at `ref_start`.
std::optional<GaijiMatch> recognize_gaiji(const Frame& frame, const syntax::ParseContext& ctx,
                                          std::uint32_t ref_start, std::uint32_t open = 0,
                                          bool nested_quotes = false);

syntax::GaijiResolution resolve_gaiji(std::string_view description, const std::string_view* reference);

// Whether a plain-form reference has one of the accepted shapes: "U+" and 1
// to 6 hexadecimal digits, or a men-ku-ten code such as 第3水準1-85-54.
bool is_plain_reference(std::string_view r);

}  // namespace kirune::parse::classify
