#pragma once
// The notation's words for the typed kinds of the node model, read by both
// the annotation grammar (to recognise them) and the notation writer (to
// write them back), so that the two cannot drift apart.
#include <array>
#include <string_view>

#include "kirune/core/kinds.h"
#include "kirune/syntax/nodes.h"

namespace kirune::syntax {

// Emphasis marks by BoutenStyle, as they follow 「target」に or 「target」の左に.
inline constexpr std::array<std::string_view, kBoutenStyleCount> kBoutenKeywords = {
    "傍点",     "白ゴマ傍点", "丸傍点", "白丸傍点", "二重丸傍点", "蛇の目傍点",
    "ばつ傍点", "白三角傍点", "波線",   "傍線",     "二重傍線"};

// Section breaks by SectionBreakKind, each the whole body of its ［＃…］.
inline constexpr std::array<std::string_view, 3> kSectionBreakKeywords = {"改丁", "改段", "改見開き"};

// The whole annotations that open and close each ContainerKind (the indent
// and align-end forms without an amount).
struct ContainerForms {
  std::string_view open, close;
};
inline constexpr std::array<ContainerForms, 4> kContainerForms = {{
    {"［＃ここから字下げ］", "［＃ここで字下げ終わり］"},
    {"［＃割り注］", "［＃割り注終わり］"},
    {"［＃罫囲み］", "［＃罫囲み終わり］"},
    {"［＃ここから地付き］", "［＃ここで地付き終わり］"},
}};

inline constexpr std::string_view kAnnotationOpen = "［＃";
inline constexpr std::string_view kAnnotationClose = "］";

// The body of a whole annotation: what stands between ［＃ and ］.
constexpr std::string_view annotation_body(std::string_view form) {
  return form.substr(kAnnotationOpen.size(), form.size() - kAnnotationOpen.size() - kAnnotationClose.size());
}

constexpr std::string_view keyword(BoutenStyle style) {
  return kBoutenKeywords[static_cast<std::size_t>(style) % kBoutenKeywords.size()];
}
constexpr std::string_view keyword(SectionBreakKind kind) {
  return kSectionBreakKeywords[static_cast<std::size_t>(kind) % kSectionBreakKeywords.size()];
}
constexpr const ContainerForms& forms(core::ContainerKind kind) {
  return kContainerForms[static_cast<std::size_t>(kind) % kContainerForms.size()];
}

}  // namespace kirune::syntax
