// The forms of the annotation grammar and of the vocabulary table, with
// their choice slots spelt out. The table in; a list of forms out.
#include "kirune/parse/classify/form_catalogue.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>

#include "kirune/parse/classify/vocabulary.h"
#include "kirune/syntax/keywords.h"

namespace kirune::parse::classify {
namespace {

struct GrammarForm {
  std::string_view body;
  std::string_view family;
};

// The grammar's forms (annotation.cpp reads them) in the vocabulary table's
// slot letters; L is spelt out as the vocabulary's is.
constexpr std::array kGrammarForms = std::to_array<GrammarForm>({
    {"「X」にB", "bouten"},
    {"「X」の左にB", "bouten"},
    {"「X」は縦中横", "tateChuYoko"},
    {"「X」はL見出し", "headingHint"},
    {"L見出し", "heading"},
    {"L見出し終わり", "heading"},
    {"ここからL見出し", "heading"},
    {"ここでL見出し終わり", "heading"},
    {"N字下げ", "indent"},
    {"ここからN字下げ", "indent"},
    {"ここから字下げ", "indent"},
    {"ここで字下げ終わり", "indent"},
    {"地付き", "alignEnd"},
    {"地からN字上げ", "alignEnd"},
    {"ここから地付き", "alignEnd"},
    {"ここから地からN字上げ", "alignEnd"},
    {"ここで地付き終わり", "alignEnd"},
    {"罫囲み", "keigakomi"},
    {"罫囲み終わり", "keigakomi"},
    {"割り注", "warichu"},
    {"割り注終わり", "warichu"},
    {"改ページ", "pageBreak"},
    {"改丁", "sectionBreak"},
    {"改段", "sectionBreak"},
    {"改見開き", "sectionBreak"},
    {"挿絵（*）入る", "sashie"},
});

constexpr std::array<std::string_view, 3> kLevels = {"大", "中", "小"};
constexpr std::array<std::string_view, 3> kStyles = {"", "同行", "窓"};

// `form` with its first choice slot (B, L, S) spelt out every way, each
// result spelt out in turn; slots X, Y, N, M and * stay.
void spell_out(std::string form, std::string_view family, bool lenient, std::vector<AnnotationForm>& out) {
  const std::size_t at = form.find_first_of("BLS");
  if (at == std::string::npos) {
    out.push_back({std::move(form), family, lenient});
    return;
  }
  const auto each = [&](std::string_view word) {
    std::string next = form;
    next.replace(at, 1, word);
    spell_out(std::move(next), family, lenient, out);
  };
  switch (form[at]) {
    case 'B':
      for (std::string_view k : syntax::kBoutenKeywords) each(k);
      break;
    case 'L':
      for (std::string_view k : kLevels) each(k);
      break;
    default:
      for (std::string_view k : kStyles) each(k);
      break;
  }
}

}  // namespace

std::vector<AnnotationForm> form_catalogue() {
  std::vector<AnnotationForm> out;
  for (const GrammarForm& g : kGrammarForms) spell_out(std::string(g.body), g.family, false, out);
  for (const VocabularyRow& row : vocabulary_rows()) {
    spell_out(std::string(row.form), syntax::wire_name(row.family), true, out);
  }
  // A form the grammar reads and the table lists again (the vocabulary's
  // emphasis and heading rows) is kept once, as the grammar's.
  std::unordered_set<std::string> seen;
  std::erase_if(out, [&](const AnnotationForm& f) { return !seen.insert(f.body).second; });
  return out;
}

}  // namespace kirune::parse::classify
