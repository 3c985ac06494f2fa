/*
 * Turns recognised pieces of notation into node records placed in the document arena. Most
 * builders wrap the record in a NodeRef, while those for annotations and gaiji return a typed
 * pointer. Raw strings mostly pass through the interner, so a node can outlive the buffer its
 * caller read from; Content arguments are stored as given, and build_content is what makes them
 * from segments.
 */
#include "kirune/syntax/builders.h"

#include <string>

#include "kirune/core/fatal.h"

namespace kirune::syntax {
namespace {

// Interning keeps the length, so testing the stored view tests the input as well. Callers must put
// the returned view in the node, not the one they passed.
std::string_view intern_non_empty(const ParseContext& ctx, std::string_view bytes,
                                  std::string_view message) {
  const std::string_view s = ctx.interner->intern(bytes);
  if (s.empty()) core::fatal(message);
  return s;
}

}  // namespace

// Content is a small descriptor pointing at its text, so only the descriptors are copied into the
// node. The text behind base and reading must already live as long as the arena.
NodeRef build_ruby(const ParseContext& ctx, Content base, Content reading, bool explicit_base) {
  if (base.empty()) core::fatal("Phase 3 must emit Ruby with non-empty base");
  if (reading.empty()) core::fatal("Phase 3 must emit Ruby with non-empty reading");
  return NodeRef::of(ctx.make(RubyNode{base, reading, explicit_base}));
}

NodeRef build_bouten(const ParseContext& ctx, BoutenStyle style, Content target, bool left,
                     bool target_adjacent) {
  if (target.empty()) core::fatal("Phase 3 must emit Bouten with a resolved non-empty target");
  return NodeRef::of(ctx.make(BoutenNode{target, left, target_adjacent, style}));
}

NodeRef build_tate_chu_yoko(const ParseContext& ctx, Content text, bool target_adjacent) {
  if (text.empty()) core::fatal("Phase 3 must emit TateChuYoko with non-empty text");
  return NodeRef::of(ctx.make(TateChuYokoNode{text, target_adjacent}));
}

NodeRef build_heading_hint(const ParseContext& ctx, HeadingLevel level, std::string_view target,
                           core::Span target_span) {
  const std::string_view t =
      intern_non_empty(ctx, target, "Phase 3 must emit HeadingHint with non-empty target");
  return NodeRef::of(ctx.make(HeadingHintNode{t, level, target_span.start, target_span.end}));
}

// The mark keeps its default here; build_vocabulary fills the same node type but sets the mark and
// leaves subkind and missing_target alone.
const AnnotationNode* build_annotation(const ParseContext& ctx, std::string_view raw,
                                       AnnotationKind subkind, std::uint32_t missing_target, Shape heading_shape,
                                       std::uint8_t heading_level) {
  const std::string_view r =
      intern_non_empty(ctx, raw, "Phase 3 must emit Annotation with non-empty raw bytes");
  AnnotationNode node;
  node.raw = r;
  node.subkind = subkind;
  node.missing_target = missing_target;
  node.heading_shape = heading_shape;
  node.heading_level = heading_level;
  return ctx.make(node);
}

NodeRef build_vocabulary(const ParseContext& ctx, std::string_view raw, VocabularyMark mark) {
  AnnotationNode node;
  // An empty raw stays a default view with a null data pointer; the interner would return a
  // non-null pointer even for zero bytes.
  node.raw = raw.empty() ? std::string_view() : ctx.interner->intern(raw);
  node.mark = mark;
  // A heading form without a style is the reading outputs' heading mark too.
  if (mark.family == Family::Heading && mark.variant == 0 && mark.shape != Shape::Mark && !node.raw.empty()) {
    node.heading_shape = mark.shape;
    // For a heading, detail carries the level; build_figure reads the same field as a caption
    // flag.
    node.heading_level = mark.detail;
  }
  return NodeRef::of(ctx.make(node));
}

NodeRef build_sashie(const ParseContext& ctx, std::string_view file, Content caption) {
  const std::string_view f =
      intern_non_empty(ctx, file, "Phase 3 must emit Sashie with non-empty file path");
  return NodeRef::of(ctx.make(SashieNode{caption, f, {}, {}, 0, 0}));
}

NodeRef build_figure(const ParseContext& ctx, std::string_view raw, const VocabularyMark& mark) {
  SashieNode node;
  node.file = intern_non_empty(ctx, mark.note, "Phase 3 must emit Sashie with non-empty file path");
  node.raw = ctx.interner->intern(raw);
  node.description = mark.target;
  node.width = mark.width;
  node.height = mark.height;
  // The caption repeats the description's words but from an interned copy, while description keeps
  // viewing the mark's own bytes. With any other detail, or an empty target, the caption keeps its
  // default.
  if (mark.detail == 1 && !mark.target.empty()) node.caption = Content::from_plain(ctx.interner->intern(mark.target));
  return NodeRef::of(ctx.make(node));
}

NodeRef build_kaeriten(const ParseContext& ctx, std::string_view mark) {
  const std::string_view m =
      intern_non_empty(ctx, mark, "Phase 3 must emit Kaeriten with non-empty mark");
  return NodeRef::of(ctx.make(KaeritenNode{m}));
}

NodeRef build_double_ruby(const ParseContext& ctx, Content content) {
  return NodeRef::of(ctx.make(DoubleRubyNode{content}));
}

const GaijiNode* build_gaiji(const ParseContext& ctx, GaijiResolution resolution,
                             std::string_view description, const std::string_view* men_ku_ten,
                             std::string_view resolved_by) {
  GaijiNode node;
  node.resolution = resolution;
  node.description = ctx.interner->intern(description);
  // A null pointer means there is no reference. A pointer to an empty string still sets
  // has_men_ku_ten.
  if (men_ku_ten != nullptr) {
    node.has_men_ku_ten = true;
    node.men_ku_ten = ctx.interner->intern(*men_ku_ten);
    // A part of the reference: its place in the interned reference.
    if (!resolved_by.empty() && resolved_by.data() >= men_ku_ten->data() &&
        resolved_by.data() + resolved_by.size() <= men_ku_ten->data() + men_ku_ten->size()) {
      // The offset is measured in the caller's string and applied to the interned one, because the
      // two lie at different addresses. A part starting 3 bytes in and 4 long becomes substr(3,
      // 4). A resolved_by from elsewhere leaves the field at its default.
      node.resolved_by = node.men_ku_ten.substr(static_cast<std::size_t>(resolved_by.data() - men_ku_ten->data()),
                                                resolved_by.size());
    }
  }
  return ctx.make(node);
}

Content build_content(const ParseContext& ctx, std::span<const Segment> segments) {
  // Must come before the scan: with no segments all_text would stay true and the result would be
  // an empty Plain string instead of Segments.
  if (segments.empty()) return Content{Content::Variant::Segments, nullptr, 0};
  std::size_t total = 0;
  bool all_text = true;
  for (const Segment& s : segments) {
    if (s.tag != Segment::Tag::Text) {
      all_text = false;
      break;
    }
    // The sum is complete only if the loop never breaks, and only the all-text path reads it, to
    // reserve once: texts of 3 and 5 bytes reserve 8.
    total += s.length;
  }
  if (all_text) {
    if (segments.size() == 1) return Content::from_plain(ctx.interner->intern(segments[0].text()));
    std::string joined;
    joined.reserve(total);
    for (const Segment& s : segments) joined.append(s.text());
    // joined dies on return, so the Content must view the interned bytes. Texts "ab" and "c" thus
    // give the same Plain content as a single "abc".
    return Content::from_plain(ctx.interner->intern(joined));
  }
  auto* copy = static_cast<Segment*>(
      ctx.arena->allocate(segments.size() * sizeof(Segment), alignof(Segment)));
  // The arena returns raw memory, so each Segment is constructed in place rather than assigned.
  // The Content then no longer depends on the caller's span.
  for (std::size_t i = 0; i < segments.size(); ++i) new (copy + i) Segment(segments[i]);
  return Content{Content::Variant::Segments, copy, segments.size()};
}

}  // namespace kirune::syntax
