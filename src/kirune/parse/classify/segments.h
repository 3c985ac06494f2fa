#pragma once
// Segmented content: the text between ruby brackets as Plain text, or as
// segments when it embeds gaiji ※［＃…］ or annotations ［＃…］.
#include <cstdint>

#include "kirune/parse/classify/annotation.h"
#include "kirune/parse/classify/frame.h"

namespace kirune::parse::classify {

// Events [first, last) and bytes [start, end) of one stretch of the frame.
syntax::Content build_segmented_content(const Frame& frame, const AnnotationContext& actx, std::uint32_t first,
                                        std::uint32_t last, std::uint32_t start, std::uint32_t end);

}  // namespace kirune::parse::classify
