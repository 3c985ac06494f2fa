#pragma once
// The node model. A NodeRef is a small tagged handle, copied freely; kinds
// that carry text point at one immutable record in the document arena.
//
// Every view here (NodeRef records, Content strings, Segment arrays) borrows
// arena memory and is valid until the arena is released — for a Document,
// until its next parse call.
#include <array>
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

// What a form of the wider vocabulary (lenient reading) stands for. An
// Annotation that carries a family keeps its verbatim text as well, so that
// every output that does not know the family shows what it showed before.
enum class Family : std::uint8_t {
  None = 0,
  Bold, Italic, Gothic,
  Larger, Smaller,                                        // amount: the steps
  Superscript, Subscript, SmallRight, SmallLeft, Small,
  Horizontal,
  TateChuYoko,
  Bouten,                                                 // detail: BoutenStyle; left
  Box,
  Warichu,
  Heading,                                                // detail: HeadingLevel; variant: HeadingStyle
  HangingIndent,                                          // amount: first line; amount2: continuation
  LineLength,                                             // amount2: characters per line; amount: indent
  SideNote,                                               // detail: SideNoteKind; left; note
  Figure,                                                 // a Sashie node (SashieNode::raw), in the node list
  Caption,
  PageCentre,
  EditorNote,                                             // note: what the source has
};
inline constexpr std::size_t kFamilyCount = 24;

// Wire names of the families in the node list of a lenient document, by
// Family; an annotation without a family keeps the name "annotation".
inline constexpr std::array<std::string_view, kFamilyCount> kFamilyWireNames = {
    "annotation",  "bold",        "italic",        "gothic",     "largerText",   "smallerText",
    "superscript", "subscript",   "smallRight",    "smallLeft",  "smallText",    "horizontal",
    "tateChuYokoSpan", "boutenSpan", "box",        "warichuBlock", "headingMark", "hangingIndent",
    "lineLength",  "sideNote",    "figure",        "caption",    "pageCentre",   "editorNote"};

constexpr std::string_view wire_name(Family family) {
  return kFamilyWireNames[static_cast<std::size_t>(family) % kFamilyWireNames.size()];
}

// The public construct kinds: the node kinds with their own values, then
// the families from Bold on, in Family's order, so that one table of wire
// names serves both. The asserts pin every value.
constexpr ConstructKind construct_kind(NodeKind kind) { return static_cast<ConstructKind>(kind); }
constexpr ConstructKind construct_kind(Family family) {
  return static_cast<ConstructKind>(static_cast<std::size_t>(ConstructKind::container_close) +
                                    static_cast<std::size_t>(family));
}
static_assert(construct_kind(NodeKind::ruby) == ConstructKind::ruby);
static_assert(construct_kind(NodeKind::bouten) == ConstructKind::bouten);
static_assert(construct_kind(NodeKind::tate_chu_yoko) == ConstructKind::tate_chu_yoko);
static_assert(construct_kind(NodeKind::gaiji) == ConstructKind::gaiji);
static_assert(construct_kind(NodeKind::indent) == ConstructKind::indent);
static_assert(construct_kind(NodeKind::align_end) == ConstructKind::align_end);
static_assert(construct_kind(NodeKind::warichu) == ConstructKind::warichu);
static_assert(construct_kind(NodeKind::keigakomi) == ConstructKind::keigakomi);
static_assert(construct_kind(NodeKind::page_break) == ConstructKind::page_break);
static_assert(construct_kind(NodeKind::section_break) == ConstructKind::section_break);
static_assert(construct_kind(NodeKind::heading) == ConstructKind::heading);
static_assert(construct_kind(NodeKind::heading_hint) == ConstructKind::heading_hint);
static_assert(construct_kind(NodeKind::sashie) == ConstructKind::sashie);
static_assert(construct_kind(NodeKind::kaeriten) == ConstructKind::kaeriten);
static_assert(construct_kind(NodeKind::annotation) == ConstructKind::annotation);
static_assert(construct_kind(NodeKind::double_ruby) == ConstructKind::double_ruby);
static_assert(construct_kind(NodeKind::container) == ConstructKind::container);
static_assert(construct_kind(NodeKind::container_open) == ConstructKind::container_open);
static_assert(construct_kind(NodeKind::container_close) == ConstructKind::container_close);
static_assert(construct_kind(Family::Bold) == ConstructKind::bold);
static_assert(construct_kind(Family::Italic) == ConstructKind::italic);
static_assert(construct_kind(Family::Gothic) == ConstructKind::gothic);
static_assert(construct_kind(Family::Larger) == ConstructKind::larger_text);
static_assert(construct_kind(Family::Smaller) == ConstructKind::smaller_text);
static_assert(construct_kind(Family::Superscript) == ConstructKind::superscript);
static_assert(construct_kind(Family::Subscript) == ConstructKind::subscript);
static_assert(construct_kind(Family::SmallRight) == ConstructKind::small_right);
static_assert(construct_kind(Family::SmallLeft) == ConstructKind::small_left);
static_assert(construct_kind(Family::Small) == ConstructKind::small_text);
static_assert(construct_kind(Family::Horizontal) == ConstructKind::horizontal);
static_assert(construct_kind(Family::TateChuYoko) == ConstructKind::tate_chu_yoko_span);
static_assert(construct_kind(Family::Bouten) == ConstructKind::bouten_span);
static_assert(construct_kind(Family::Box) == ConstructKind::box);
static_assert(construct_kind(Family::Warichu) == ConstructKind::warichu_block);
static_assert(construct_kind(Family::Heading) == ConstructKind::heading_mark);
static_assert(construct_kind(Family::HangingIndent) == ConstructKind::hanging_indent);
static_assert(construct_kind(Family::LineLength) == ConstructKind::line_length);
static_assert(construct_kind(Family::SideNote) == ConstructKind::side_note);
static_assert(construct_kind(Family::Figure) == ConstructKind::figure);
static_assert(construct_kind(Family::Caption) == ConstructKind::caption);
static_assert(construct_kind(Family::PageCentre) == ConstructKind::page_centre);
static_assert(construct_kind(Family::EditorNote) == ConstructKind::editor_note);
static_assert(static_cast<std::size_t>(construct_kind(Family::EditorNote)) + 1 ==
              core::kNodeWireNames.size() + kFamilyCount - 1);

constexpr std::string_view wire_name(ConstructKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  if (index < core::kNodeWireNames.size()) return core::kNodeWireNames[index];
  return wire_name(static_cast<Family>(index - static_cast<std::size_t>(ConstructKind::container_close)));
}

// Where a form stands: the two ends of an inline stretch (a quoted target
// that stands right before its annotation, or an ［＃K］…［＃K終わり］ pair),
// the two ends of a block of lines, or a mark on its own.
enum class Shape : std::uint8_t { Mark = 0, Open = 1, Close = 2, BlockOpen = 3, BlockClose = 4 };

enum class HeadingStyle : std::uint8_t { Normal = 0, RunIn = 1, Window = 2 };
enum class SideNoteKind : std::uint8_t { Note = 0, Beside = 1, Ruby = 2 };

// The wider vocabulary's record of one form.
struct VocabularyMark {
  Family family = Family::None;
  Shape shape = Shape::Mark;
  std::uint8_t detail = 0;
  std::uint8_t variant = 0;
  std::uint8_t amount = 0;
  std::uint8_t amount2 = 0;
  bool left = false;
  // A Close whose quoted target stands right before the annotation: the
  // walk puts the Open end over the target.
  bool wraps = false;
  std::uint32_t width = 0, height = 0;  // Figure: 0 when not given
  std::string_view target;              // the quoted target, or the figure's description
  std::string_view note;                // the second quotation, the file of a figure
};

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
  // The code in the reference that resolved it (all of the reference, or
  // one part of it between 、); empty when resolved by the description or
  // unresolved.
  std::string_view resolved_by;
};

struct HeadingHintNode {
  std::string_view target;
  HeadingLevel level = HeadingLevel::Large;
  // Where the target's words stand in the sanitized text: the last
  // occurrence of `target` on the hint's line, after any earlier hint on it.
  // Empty (target_start == target_end) when the words stand elsewhere, and
  // the hint marks nothing.
  std::uint32_t target_start = 0;
  std::uint32_t target_end = 0;
  bool has_target() const { return target_end > target_start; }
};

struct SashieNode {
  Content caption;  // Variant::None when absent
  std::string_view file;
  // An illustration the wider vocabulary read (lenient): the annotation as
  // written, its description (挿絵, 図, 写真, …, or the caption it quotes)
  // and the size it gives (0 when none). `raw` is empty for the grammar's
  // own ［＃挿絵（FILE）入る］.
  std::string_view raw;
  std::string_view description;
  std::uint32_t width = 0, height = 0;
};

struct KaeritenNode {
  std::string_view mark;
};

struct AnnotationNode {
  std::string_view raw;
  AnnotationKind subkind = AnnotationKind::Verbatim;
  // A quoted-target form (［＃「…」に傍点］ and the like) kept verbatim because
  // its targets do not stand in the text before it: the byte length of its
  // quoted part, which the body (`raw` without ［＃ and ］, white space at its
  // ends trimmed) starts with. 0 for any other annotation.
  std::uint32_t missing_target = 0;
  // A heading form without a style (［＃大見出し］, ［＃大見出し終わり］,
  // ［＃ここから中見出し］, ［＃ここで小見出し終わり］): Open, Close,
  // BlockOpen or BlockClose, and the level 1 大 to 3 小. Recognised in every
  // mode, for the reading outputs' headings; level 0 for any other
  // annotation.
  Shape heading_shape = Shape::Mark;
  std::uint8_t heading_level = 0;
  // Lenient reading's vocabulary: Family::None for any annotation it did not
  // read. The Open end of a wrapped quoted target has an empty `raw`: its
  // source is the target's words, which stay text after it, and it writes
  // nothing back.
  VocabularyMark mark;

  bool is_wrapped_open() const { return raw.empty() && mark.family != Family::None; }
};

struct DoubleRubyNode {
  Content content;
};

// The node kind each record type belongs to; a type without a kind has no
// record and cannot be read through a NodeRef.
template <class T>
struct RecordKind;
template <> struct RecordKind<RubyNode> { static constexpr NodeKind value = NodeKind::ruby; };
template <> struct RecordKind<BoutenNode> { static constexpr NodeKind value = NodeKind::bouten; };
template <> struct RecordKind<TateChuYokoNode> { static constexpr NodeKind value = NodeKind::tate_chu_yoko; };
template <> struct RecordKind<GaijiNode> { static constexpr NodeKind value = NodeKind::gaiji; };
template <> struct RecordKind<HeadingHintNode> { static constexpr NodeKind value = NodeKind::heading_hint; };
template <> struct RecordKind<SashieNode> { static constexpr NodeKind value = NodeKind::sashie; };
template <> struct RecordKind<KaeritenNode> { static constexpr NodeKind value = NodeKind::kaeriten; };
template <> struct RecordKind<AnnotationNode> { static constexpr NodeKind value = NodeKind::annotation; };
template <> struct RecordKind<DoubleRubyNode> { static constexpr NodeKind value = NodeKind::double_ruby; };

[[noreturn]] inline void record_of_another_kind() { core::fatal("node record read as a kind it is not"); }

// The handle: the kind, the inline payload of the kinds without a record,
// and the arena record of the kinds that have one.
struct NodeRef {
  NodeKind kind = NodeKind::annotation;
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
    r.kind = NodeKind::section_break;
    r.break_kind = k;
    return r;
  }
  static NodeRef container(core::ContainerKind k, std::uint8_t amount) {
    NodeRef r;
    r.kind = NodeKind::container;
    r.container_kind = k;
    r.amount = amount;
    return r;
  }

  // Block leaves stand on lines of their own in the normalized text.
  bool is_block() const {
    return kind == NodeKind::page_break || kind == NodeKind::section_break ||
           kind == NodeKind::heading || kind == NodeKind::sashie;
  }

  friend bool operator==(const NodeRef&, const NodeRef&) = default;
};

// What a node is to the node list: its kind, or the family for an
// annotation or illustration of the wider vocabulary.
inline ConstructKind construct_kind(const NodeRef& node) {
  if (node.kind == NodeKind::annotation && node.record != nullptr) {
    const Family family = static_cast<const AnnotationNode*>(node.record)->mark.family;
    if (family != Family::None) return construct_kind(family);
  }
  if (node.kind == NodeKind::sashie && node.record != nullptr &&
      !static_cast<const SashieNode*>(node.record)->raw.empty()) {
    return construct_kind(Family::Figure);
  }
  return construct_kind(node.kind);
}

// A node's wire name in the node list.
inline std::string_view node_wire_name(const NodeRef& node) { return wire_name(construct_kind(node)); }

}  // namespace kirune::syntax
