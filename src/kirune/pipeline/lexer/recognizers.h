#pragma once
// The recognisers the classify walk calls on a complete frame. Each answers
// with what it built or with nothing, in which case the walk replays the
// frame as text.
#include <cstdint>
#include <optional>

#include "kirune/pipeline/borrowed.h"
#include "kirune/pipeline/lexer/frame.h"
#include "kirune/syntax/alloc.h"

namespace kirune::pipeline::lexer {

// Result of classifying a ［…］ pair.
struct ClassifiedAnnotation {
  static constexpr std::uint8_t kContainerOpen = 17;
  static constexpr std::uint8_t kContainerClose = 18;
  static constexpr std::uint8_t kNothing = 19;

  std::uint8_t tag = kNothing;  // a NodeKind, or one of the three above
  std::uint8_t b1 = 0;          // amount / offset / SectionBreakKind / ContainerKind
  std::uint8_t b2 = 0;          // container amount or offset
  const void* record = nullptr;
  const syntax::AnnotationNode* annotation_segment = nullptr;  // Annotation results only
  spec::Span span;

  bool is_nothing() const { return tag == kNothing; }
};

struct GaijiMatch {
  const syntax::GaijiNode* node;
  spec::Span span;  // from the ※ to the end of the ］
};

// ※［＃…］: `ref_start` is the offset of the ※ in front of the frame.
std::optional<GaijiMatch> recognize_gaiji(const Frame& frame, const syntax::ParseContext& ctx,
                                          std::uint32_t ref_start);

// ［…］ between body indices `open` and `close`.
ClassifiedAnnotation classify_annotation(const Frame& frame, const syntax::ParseContext& ctx,
                                         std::uint32_t open, std::uint32_t close);

// 《…》 with the base before it, and 《《…》》.
std::optional<Token> recognize_ruby(const Frame& frame, TextRun run, const syntax::ParseContext& ctx);
std::optional<Token> recognize_double_ruby(const Frame& frame, const syntax::ParseContext& ctx);

}  // namespace kirune::pipeline::lexer
