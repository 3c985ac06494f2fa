#pragma once
// What the server answers, one function per capability: an open text and
// its parse in, the protocol's JSON out. Nothing here keeps state.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "kirune/kirune.h"
#include "kirune/lsp/text.h"

namespace kirune::lsp {

// How every request reads a text: leniently, as `kirune check` does.
inline constexpr ParseOptions kReading = ParseOptions::lenient();

// textDocument/publishDiagnostics params: the findings of `doc`, a parse
// of `text`.
nlohmann::json diagnostics(std::string_view uri, const OpenText& text, const Document& doc, Encoding encoding);
// The same for a text the library refused (its message at the start).
nlohmann::json refusal_diagnostics(std::string_view uri, std::string_view why);

// textDocument/hover result: null when nothing is there.
nlohmann::json hover(const OpenText& text, const Document& doc, LspPosition at, Encoding encoding);

// textDocument/completion result, read from the line before `at`: after
// ※［＃「 the gaiji descriptions, after ［＃ the annotation forms, else an
// empty list.
nlohmann::json completion(const OpenText& text, LspPosition at, Encoding encoding);

// textDocument/documentSymbol result: the headings, nested by level.
nlohmann::json document_symbols(const OpenText& text, const Document& doc, Encoding encoding);

// textDocument/foldingRange result: the blocks over more than one line.
nlohmann::json folding_ranges(const OpenText& text, const Document& doc, Encoding encoding);

// textDocument/codeAction result: quick fixes for the findings on the lines
// of [from, to].
nlohmann::json code_actions(std::string_view uri, const OpenText& text, const Document& doc, LspPosition from,
                            LspPosition to, Encoding encoding);

// The most gaiji descriptions one completion lists; the list says it is
// incomplete when there are more, and the client asks again as more is typed.
inline constexpr std::size_t kMaxGaijiItems = 1000;

}  // namespace kirune::lsp
