// The language server's answers, timed as the server makes them: the
// diagnostics of a 1 MiB text after an edit (the edit, the parse, the
// findings at client positions, the JSON written), and completion lists,
// the gaiji descriptions' against the whole description table.
#include <benchmark/benchmark.h>

#include <string>

#include "corpus.h"
#include "kirune/lsp/handlers.h"
#include "kirune/lsp/text.h"

namespace {

using kirune::lsp::Encoding;
using kirune::lsp::OpenText;

// Realistic text with a fault every ~4 KiB (a near-miss annotation, a
// stray closer), so the findings are many.
std::string faulty_text(std::size_t bytes) {
  std::string text = kirune::bench::realistic_text(bytes);
  for (std::size_t at = 4096; at < text.size(); at += 4096) {
    const std::size_t line = text.find('\n', at);
    if (line == std::string::npos) break;
    text.insert(line, (at / 4096) % 2 ? "［＃改頁］" : "」");
    at = line;
  }
  return text;
}

void BM_LspDiagnosticsAfterAnEdit(benchmark::State& state) {
  OpenText text(faulty_text(static_cast<std::size_t>(state.range(0)) << 10));
  kirune::Parser parser;
  const std::uint32_t middle = static_cast<std::uint32_t>(text.line_count() / 2);
  std::size_t written = 0, diagnostics = 0;
  bool insert = true;
  for (auto _ : state) {
    // The edit as the client sends it, then what the server does when its
    // debounce ends.
    if (insert) {
      text.replace({middle, 0}, {middle, 0}, "」", Encoding::utf16);
    } else {
      text.replace({middle, 0}, {middle, 1}, "", Encoding::utf16);
    }
    insert = !insert;
    const kirune::Document& doc = parser.parse(text.text(), kirune::lsp::kReading);
    const nlohmann::json params = kirune::lsp::diagnostics("file:///bench.txt", text, doc, Encoding::utf16);
    diagnostics = params["diagnostics"].size();
    written = params.dump().size();
    benchmark::DoNotOptimize(written);
  }
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  state.counters["json_bytes"] = static_cast<double>(written);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.text().size()));
}
BENCHMARK(BM_LspDiagnosticsAfterAnEdit)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_LspGaijiCompletion(benchmark::State& state, std::string typed) {
  const std::string line = "本文※［＃「" + typed;
  const OpenText text(line);
  const kirune::lsp::LspPosition at{0, static_cast<std::uint32_t>(6 + typed.size() / 3)};
  // The sorted index is built on first use; the rows time later requests.
  benchmark::DoNotOptimize(kirune::lsp::completion(text, at, Encoding::utf16));
  std::size_t items = 0;
  for (auto _ : state) {
    const nlohmann::json result = kirune::lsp::completion(text, at, Encoding::utf16);
    items = result["items"].size();
    benchmark::DoNotOptimize(result.dump().size());
  }
  state.counters["items"] = static_cast<double>(items);
}
// By prefix: 木＋ (more matches than a list holds) and 木＋怱 (one match,
// then the component search reads the table once); by component: 怱; and
// nothing typed yet.
BENCHMARK_CAPTURE(BM_LspGaijiCompletion, prefix_many, std::string("木＋"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LspGaijiCompletion, prefix_one, std::string("木＋怱"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LspGaijiCompletion, component, std::string("怱"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LspGaijiCompletion, nothing_typed, std::string())->Unit(benchmark::kMillisecond);

void BM_LspAnnotationCompletion(benchmark::State& state) {
  const OpenText text("本文［＃");
  std::size_t items = 0;
  for (auto _ : state) {
    const nlohmann::json result = kirune::lsp::completion(text, {0, 4}, Encoding::utf16);
    items = result["items"].size();
    benchmark::DoNotOptimize(result.dump().size());
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_LspAnnotationCompletion)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
