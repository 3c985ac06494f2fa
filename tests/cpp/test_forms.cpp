// The form table, row by row: each row's form with its slots filled is
// parsed in every mode that has the row and becomes what the row says, and
// the notation writer gives the form back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "kirune/parse/classify/vocabulary.h"
#include "kirune/render/notation.h"
#include "support.h"

namespace kirune::parse::classify {
namespace {

using test::Parsed;

// The form with words its slots accept; the target X is the 猫 the
// source puts before the annotation. A wider vocabulary's row gets the
// words only it reads (×傍点, the heading style 窓): with the others the
// grammar's row of the same form reads the body first.
std::string filled(const FormRow& row) {
  const std::string rest = row.handler == Handler::Sashie ? "fig.png" : row.handler == Handler::Okurigana ? "ます" : "1";
  const std::map<char, std::string> words = {
      {'X', "猫"}, {'Y', "ねこ"}, {'N', "2"}, {'M', "3"}, {'L', "中"}, {'S', row.strict ? "" : "窓"},
      {'B', row.strict ? "白丸傍点" : "×傍点"}, {'K', "上レ"}, {'*', rest}};
  std::string out;
  for (const char c : row.form) {
    const auto it = words.find(c);
    out += it == words.end() ? std::string(1, c) : it->second;
  }
  return out;
}

// What the annotation at the end of the source became: a node's name in
// the node list, a container boundary's with its container, and an
// annotation's heading shape when it has one.
std::string reading(const ParsedDocument& doc, std::size_t end) {
  const SourceNode* found = nullptr;
  for (const SourceNode& n : doc.source_nodes) {
    if (n.span.end == end && (found == nullptr || n.span.start < found->span.start)) found = &n;
  }
  if (found == nullptr) return "nothing";
  const RegistryEntry& e = found->entry;
  if (e.tag == EntryTag::ContainerOpen || e.tag == EntryTag::ContainerClose) {
    return std::string(e.tag == EntryTag::ContainerOpen ? "containerOpen " : "containerClose ") +
           std::string(core::wire_name(static_cast<core::NodeKind>(
               e.container == core::ContainerKind::Indent     ? core::NodeKind::indent
               : e.container == core::ContainerKind::AlignEnd ? core::NodeKind::align_end
                                                              : core::NodeKind::keigakomi)));
  }
  std::string out(syntax::node_wire_name(e.node));
  if (e.node.kind == core::NodeKind::annotation) {
    const auto& a = e.node.as<syntax::AnnotationNode>();
    if (a.heading_level > 0) out += " heading " + std::to_string(static_cast<int>(a.heading_shape));
    if (a.mark.family != syntax::Family::None) {
      out += " shape " + std::to_string(static_cast<int>(a.mark.shape)) + (a.mark.left ? " left" : "");
    }
  }
  return out;
}

struct Expected {
  std::string strict, lenient;
};

// The grammar's rows by form. The wider vocabulary's rows are read as
// marks of their family in lenient reading and are plain annotations in
// strict reading.
const std::map<std::string_view, Expected> kGrammar = {
    {"「X」にB", {"bouten", "bouten"}},
    {"「X」の左にB", {"bouten", "bouten"}},
    {"「X」は縦中横", {"tateChuYoko", "tateChuYoko"}},
    {"「X」はL見出し", {"headingHint", "headingHint"}},
    // lenient reading takes the plain heading forms as marks of the vocabulary's heading rows
    {"L見出し", {"annotation heading 1", "headingMark heading 1 shape 1"}},
    {"L見出し終わり", {"annotation heading 2", "headingMark heading 2 shape 2"}},
    {"ここからL見出し", {"annotation heading 3", "headingMark heading 3 shape 3"}},
    {"ここでL見出し終わり", {"annotation heading 4", "headingMark heading 4 shape 4"}},
    {"N字下げ", {"indent", "indent"}},
    {"ここからN字下げ", {"containerOpen indent", "containerOpen indent"}},
    {"ここから字下げ", {"containerOpen indent", "containerOpen indent"}},
    {"ここで字下げ終わり", {"containerClose indent", "containerClose indent"}},
    {"地付き", {"alignEnd", "alignEnd"}},
    {"地からN字上げ", {"alignEnd", "alignEnd"}},
    {"ここから地付き", {"containerOpen alignEnd", "containerOpen alignEnd"}},
    {"ここから地からN字上げ", {"containerOpen alignEnd", "containerOpen alignEnd"}},
    {"ここで地付き終わり", {"containerClose alignEnd", "containerClose alignEnd"}},
    {"罫囲み", {"containerOpen keigakomi", "containerOpen keigakomi"}},
    {"罫囲み終わり", {"containerClose keigakomi", "containerClose keigakomi"}},
    // warichu is an annotation pair the page renderer reads
    {"割り注", {"annotation", "annotation"}},
    {"割り注終わり", {"annotation", "annotation"}},
    {"改ページ", {"pageBreak", "pageBreak"}},
    {"改丁", {"sectionBreak", "sectionBreak"}},
    {"改段", {"sectionBreak", "sectionBreak"}},
    {"改見開き", {"sectionBreak", "sectionBreak"}},
    {"挿絵（*）入る", {"sashie", "sashie"}},
    {"K", {"kaeriten", "kaeriten"}},
    {"（*）", {"kaeriten", "kaeriten"}},
};

// Lenient reading's spellings of the grammar's forms: what lenient reading
// makes, and the grammar's spelling the notation writer gives back (strict
// reading keeps the annotation as it stands).
struct Spelled {
  std::string lenient, written;
};
const std::map<std::string_view, Spelled> kSpellings = {
    {"改頁", {"pageBreak", "［＃改ページ］"}},
    {"地よりN字上げ", {"alignEnd", "［＃地から2字上げ］"}},
    {"ここから地よりN字上げ", {"containerOpen alignEnd", "［＃ここから地から2字上げ］"}},
    {"ここで字上げ終わり", {"containerClose alignEnd", "［＃ここで地付き終わり］"}},
};

TEST(FormTable, EveryRowReadsAsItsKindAndWritesBack) {
  std::size_t spelled_rows = 0;
  std::size_t grammar_rows = 0;
  for (const FormRow& row : form_rows()) {
    // The annotation alone, after its target when it has one.
    const bool targeted = row.form.find('X') != std::string_view::npos;
    const std::string source = (targeted ? "猫" : "") + ("［＃" + filled(row) + "］");
    Expected want;
    if (row.strict) {
      const auto it = kGrammar.find(row.form);
      ASSERT_NE(it, kGrammar.end()) << "a grammar row without a case: " << row.form;
      want = it->second;
      ++grammar_rows;
    } else if (const auto it = kSpellings.find(row.form); it != kSpellings.end()) {
      want = {"annotation", it->second.lenient};
      ++spelled_rows;
    } else {
      want = {"annotation", std::string(syntax::wire_name(row.family)) + " shape " +
                                std::to_string(static_cast<int>(row.shape)) + (row.left ? " left" : "")};
    }
    for (const bool lenient : {false, true}) {
      const Parsed p(source, lenient ? ParseOptions::lenient() : ParseOptions{});
      EXPECT_EQ(reading(p.doc, p.sanitized().size()), lenient ? want.lenient : want.strict)
          << row.form << (lenient ? " (lenient)" : " (strict)");
      // A block's boundary or a break is written between blank lines.
      std::string written = render::serialize(p.doc);
      written.erase(0, written.find_first_not_of('\n'));
      written.erase(written.find_last_not_of('\n') + 1);
      const auto spelled = kSpellings.find(row.form);
      EXPECT_EQ(written, lenient && spelled != kSpellings.end() ? spelled->second.written : source)
          << "written back: " << row.form << (lenient ? " (lenient)" : " (strict)");
    }
  }
  EXPECT_EQ(grammar_rows, kGrammar.size());
  EXPECT_EQ(spelled_rows, kSpellings.size());
}

}  // namespace
}  // namespace kirune::parse::classify
