#pragma once
// Node builders: the only way the classify walk creates node records. Each enforces
// its node's invariant (non-empty text) with a fixed fatal message; the
// recognisers check emptiness first, so no input reaches them.
#include <memory_resource>
#include <span>
#include <string_view>

#include "kirune/core/span.h"
#include "kirune/syntax/interner.h"
#include "kirune/syntax/nodes.h"

namespace kirune::syntax {

// The document arena and the parse's interner.
struct ParseContext {
  std::pmr::memory_resource* arena;
  Interner* interner;

  template <class T>
  T* make(T value) const {
    void* p = arena->allocate(sizeof(T), alignof(T));
    return new (p) T(value);
  }
};

NodeRef build_ruby(const ParseContext& ctx, Content base, Content reading, bool explicit_base);
NodeRef build_bouten(const ParseContext& ctx, BoutenStyle style, Content target, bool left,
                     bool target_adjacent);
NodeRef build_tate_chu_yoko(const ParseContext& ctx, Content text, bool target_adjacent);
NodeRef build_heading_hint(const ParseContext& ctx, HeadingLevel level, std::string_view target,
                           core::Span target_span = {});
// `heading_shape` and `heading_level`: the heading form the annotation is
// (level 0: none).
const AnnotationNode* build_annotation(const ParseContext& ctx, std::string_view raw,
                                       AnnotationKind subkind, std::uint32_t missing_target = 0,
                                       Shape heading_shape = Shape::Mark, std::uint8_t heading_level = 0);
// An annotation read by the wider vocabulary; `raw` is empty only for the
// Open end of a quoted target. The mark's strings view the parse's text,
// which lives as long as the document, and are not copied.
NodeRef build_vocabulary(const ParseContext& ctx, std::string_view raw, VocabularyMark mark);
// An illustration of the wider vocabulary: a Sashie node with the form as
// written, from a Figure mark (file in `note`, description in `target`,
// detail 1 when the description is a caption).
NodeRef build_figure(const ParseContext& ctx, std::string_view raw, const VocabularyMark& mark);
NodeRef build_sashie(const ParseContext& ctx, std::string_view file, Content caption);
NodeRef build_kaeriten(const ParseContext& ctx, std::string_view mark);
NodeRef build_double_ruby(const ParseContext& ctx, Content content);
const GaijiNode* build_gaiji(const ParseContext& ctx, GaijiResolution resolution,
                             std::string_view description, const std::string_view* men_ku_ten,
                             std::string_view resolved_by = {});

// An all-text list becomes one interned Plain string; anything else is copied
// into the arena as Segments (an empty list gives Segments of length 0).
Content build_content(const ParseContext& ctx, std::span<const Segment> segments);

}  // namespace kirune::syntax
