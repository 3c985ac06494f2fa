// Segmented content builder. A stretch of a frame in; a Content out. Adds no
// grammar of its own: gaiji and annotations are recognised by their own
// modules and kept here as segments.
#include "kirune/parse/classify/segments.h"

#include <vector>

#include "kirune/parse/classify/gaiji.h"
#include "kirune/core/fatal.h"

namespace kirune::parse::classify {
namespace {

using core::PairKind;

bool is_bracket_open(const Event& e) { return e.is_open(PairKind::bracket); }
bool is_ref_mark(const Event& e) { return e.is_trigger(core::TriggerKind::RefMark); }

}  // namespace

syntax::Content build_segmented_content(const Frame& frame, const AnnotationContext& actx, std::uint32_t first,
                                        std::uint32_t last, std::uint32_t start, std::uint32_t end) {
  const syntax::ParseContext& ctx = actx.ctx;
  const auto& body = frame.body;
  if (first > last || last > body.size()) core::fatal("segmented content range lies within the frame");
  const std::string_view stretch = core::resolve(core::Span{start, end}, frame.text);

  bool embedded = false;
  for (std::uint32_t i = first; i < last && !embedded; ++i) embedded = is_ref_mark(body[i]) || is_bracket_open(body[i]);
  if (!embedded) {
    if (stretch.empty()) return syntax::build_content(ctx, {});
    return syntax::Content::from_plain(ctx.interner->intern(stretch));
  }

  std::vector<syntax::Segment> segments;
  segments.reserve(last - first + 1);
  std::uint32_t cursor = start;
  auto text_until = [&](std::uint32_t p) {
    if (cursor < p) {
      segments.push_back(syntax::Segment::of_text(ctx.interner->intern(frame.text.substr(cursor, p - cursor))));
    }
  };
  for (std::uint32_t i = first; i < last; ++i) {
    const Event& e = body[i];
    if (is_ref_mark(e) && i + 1 < last && is_bracket_open(body[i + 1])) {
      const std::uint32_t partner = frame.partner[i + 1];
      if (partner != kNoPartner && partner < last) {
        if (const auto gaiji = recognize_gaiji(frame, ctx, e.start, i + 1, {actx.nested_gaiji_quotes, actx.gaiji_codes})) {
          text_until(e.start);
          segments.push_back(syntax::Segment::of_gaiji(gaiji->node));
          cursor = body[partner].end;
          i = partner;
          continue;
        }
      }
    }
    if (is_bracket_open(e)) {
      const std::uint32_t partner = frame.partner[i];
      if (partner == kNoPartner || partner >= last) continue;
      AnnotationContext inner = actx;
      inner.adjacency_floor = cursor;
      inner.hint_floor = cursor;  // kept as raw text: its target is never placed
      const std::optional<Token> result = classify_annotation(frame, inner, i, partner);
      if (!result) continue;
      if (!body[partner].is(EventTag::PairClose)) {
        core::fatal("internal error: entered unreachable code: PairOpen link must target a PairClose");
      }
      // Inside a content every annotation is kept as its raw text: one that
      // became an Annotation node already has that record.
      const syntax::AnnotationNode* record =
          result->kind == TokenKind::Node && result->node.kind == core::NodeKind::annotation
              ? &result->node.as<syntax::AnnotationNode>()
              : syntax::build_annotation(ctx, frame.text.substr(e.start, body[partner].end - e.start),
                                         syntax::AnnotationKind::Verbatim);
      text_until(e.start);
      segments.push_back(syntax::Segment::of_annotation(record));
      cursor = body[partner].end;
      i = partner;
    }
  }
  text_until(end);
  return syntax::build_content(ctx, segments);
}

}  // namespace kirune::parse::classify
