#pragma once
// The node model. A NodeRef is a small tagged handle, copied freely; kinds
// that carry text point at one immutable record in the document arena.
//
// Every view here (NodeRef records, Content strings, Segment arrays) borrows
// arena memory and is valid until the arena is released — for a Document,
// until its next parse call.
#include <cstdint>
#include <string_view>

#include "kirune/core/fatal.h"
#include "kirune/core/kinds.h"

namespace kirune::syntax {

using core::NodeKind;

enum class SectionBreakKind : std::uint8_t { Choho = 0, Dan = 1, Spread = 2 };

enum class BoutenStyle : std::uint8_t {
  Goma = 0,             // 傍点
  WhiteSesame = 1,      // 白ゴマ傍点
  Circle = 2,           // 丸傍点
  WhiteCircle = 3,      // 白丸傍点
  DoubleCircle = 4,     // 二重丸傍点
  Janome = 5,           // 蛇の目傍点
  Cross = 6,            // ばつ傍点
  WhiteTriangle = 7,    // 白三角傍点
  WavyLine = 8,         // 波線
  UnderLine = 9,        // 傍線
  DoubleUnderLine = 10, // 二重傍線
};
inline constexpr std::size_t kBoutenStyleCount = 11;

enum class HeadingLevel : std::uint8_t { Large = 1, Medium = 2, Small = 3 };

// Subkind of an Annotation: kept verbatim, or one half of an inline warichu.
enum class AnnotationKind : std::uint8_t { Verbatim = 0, WarichuOpen = 4, WarichuClose = 5 };

struct Segment;

// Payload of a text-bearing field: one interned string, or segments.
struct Content {
  enum class Variant : std::uint64_t { Plain = 0, Segments = 1, None = 2 };
  Variant variant = Variant::None;
  const void* data = nullptr;
  std::uint64_t length = 0;

  bool empty() const { return length == 0; }
  bool is_plain() const { return variant == Variant::Plain; }
  bool is_segments() const { return variant == Variant::Segments; }
  std::string_view plain() const { return {static_cast<const char*>(data), static_cast<std::size_t>(length)}; }
  const Segment* segments() const { return static_cast<const Segment*>(data); }

  static Content from_plain(std::string_view interned) {
    return Content{Variant::Plain, interned.data(), interned.size()};
  }
  static Content none() { return Content{}; }
};

struct GaijiNode;
struct AnnotationNode;

struct Segment {
  enum class Tag : std::uint64_t { Text = 0, Gaiji = 1, Annotation = 2 };
  Tag tag = Tag::Text;
  const void* data = nullptr;
  std::uint64_t length = 0;  // Text only

  std::string_view text() const { return {static_cast<const char*>(data), static_cast<std::size_t>(length)}; }
  const GaijiNode* gaiji() const { return static_cast<const GaijiNode*>(data); }
  const AnnotationNode* annotation() const { return static_cast<const AnnotationNode*>(data); }

  static Segment of_text(std::string_view interned) { return {Tag::Text, interned.data(), interned.size()}; }
  static Segment of_gaiji(const GaijiNode* g) { return {Tag::Gaiji, g, 0}; }
  static Segment of_annotation(const AnnotationNode* a) { return {Tag::Annotation, a, 0}; }
};

// What a gaiji reference resolved to: nothing, one code point, or a sequence
// of two (a base and a combining or modifier character).
struct GaijiResolution {
  enum class Kind : std::uint8_t { Unresolved = 0, CodePoint = 1, Sequence = 2 };
  Kind kind = Kind::Unresolved;
  char32_t cps[2] = {0, 0};

  static GaijiResolution one(char32_t cp) { return {Kind::CodePoint, {cp, 0}}; }
  static GaijiResolution pair(char32_t a, char32_t b) { return {Kind::Sequence, {a, b}}; }

  bool resolved() const { return kind != Kind::Unresolved; }
  // The resolved code points (none when unresolved).
  std::u32string_view code_points() const {
    return {cps, kind == Kind::CodePoint ? 1u : kind == Kind::Sequence ? 2u : 0u};
  }
};

struct RubyNode {
  Content base;
  Content reading;
  bool explicit_base = false;  // delimited by ｜
};

struct BoutenNode {
  Content target;
  bool left = false;
  bool target_adjacent = false;
  BoutenStyle style = BoutenStyle::Goma;
};

struct TateChuYokoNode {
  Content text;
  bool target_adjacent = false;
};

struct GaijiNode {
  GaijiResolution resolution;
  std::string_view description;
  bool has_men_ku_ten = false;
  std::string_view men_ku_ten;
};

struct HeadingHintNode {
  std::string_view target;
  HeadingLevel level = HeadingLevel::Large;
};

struct SashieNode {
  Content caption;  // Variant::None when absent
  std::string_view file;
};

struct KaeritenNode {
  std::string_view mark;
};

struct AnnotationNode {
  std::string_view raw;
  AnnotationKind subkind = AnnotationKind::Verbatim;
  // A quoted-target form (［＃「…」に傍点］ and the like) kept verbatim because
  // its targets do not stand in the text before it: the byte length of its
  // quoted part, which follows the ［＃ of `raw`. 0 for any other annotation.
  std::uint32_t missing_target = 0;
};

struct DoubleRubyNode {
  Content content;
};

// The node kind each record type belongs to; a type without a kind has no
// record and cannot be read through a NodeRef.
template <class T>
struct RecordKind;
template <> struct RecordKind<RubyNode> { static constexpr NodeKind value = NodeKind::Ruby; };
template <> struct RecordKind<BoutenNode> { static constexpr NodeKind value = NodeKind::Bouten; };
template <> struct RecordKind<TateChuYokoNode> { static constexpr NodeKind value = NodeKind::TateChuYoko; };
template <> struct RecordKind<GaijiNode> { static constexpr NodeKind value = NodeKind::Gaiji; };
template <> struct RecordKind<HeadingHintNode> { static constexpr NodeKind value = NodeKind::HeadingHint; };
template <> struct RecordKind<SashieNode> { static constexpr NodeKind value = NodeKind::Sashie; };
template <> struct RecordKind<KaeritenNode> { static constexpr NodeKind value = NodeKind::Kaeriten; };
template <> struct RecordKind<AnnotationNode> { static constexpr NodeKind value = NodeKind::Annotation; };
template <> struct RecordKind<DoubleRubyNode> { static constexpr NodeKind value = NodeKind::DoubleRuby; };

[[noreturn]] inline void record_of_another_kind() { core::fatal("node record read as a kind it is not"); }

// The handle: the kind, the inline payload of the kinds without a record,
// and the arena record of the kinds that have one.
struct NodeRef {
  NodeKind kind = NodeKind::Annotation;
  // Indent: the amount; AlignEnd: the offset from the line end (0 when the
  // text stands flush at the end); Container: the amount of an indent block
  // or the offset of an align-end block.
  std::uint8_t amount = 0;
  SectionBreakKind break_kind = SectionBreakKind::Choho;          // SectionBreak
  core::ContainerKind container_kind = core::ContainerKind::Indent;  // Container
  const void* record = nullptr;                                   // kinds with a RecordKind

  // The record, which must be a T: reading it as another type is an
  // internal error.
  template <class T>
  const T& as() const {
    if (kind != RecordKind<T>::value || record == nullptr) [[unlikely]] record_of_another_kind();
    return *static_cast<const T*>(record);
  }

  template <class T>
  static NodeRef of(const T* record) {
    NodeRef r;
    r.kind = RecordKind<T>::value;
    r.record = record;
    return r;
  }
  static NodeRef without_record(NodeKind kind, std::uint8_t amount = 0) {
    NodeRef r;
    r.kind = kind;
    r.amount = amount;
    return r;
  }
  static NodeRef section_break(SectionBreakKind k) {
    NodeRef r;
    r.kind = NodeKind::SectionBreak;
    r.break_kind = k;
    return r;
  }
  static NodeRef container(core::ContainerKind k, std::uint8_t amount) {
    NodeRef r;
    r.kind = NodeKind::Container;
    r.container_kind = k;
    r.amount = amount;
    return r;
  }

  // Block leaves stand on lines of their own in the normalized text.
  bool is_block() const {
    return kind == NodeKind::PageBreak || kind == NodeKind::SectionBreak ||
           kind == NodeKind::Heading || kind == NodeKind::Sashie;
  }

  friend bool operator==(const NodeRef&, const NodeRef&) = default;
};

}  // namespace kirune::syntax
