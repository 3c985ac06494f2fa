// Front end (sanitize + events + pairing), source to each output, and
// source-to-HTML over adversarial inputs, next to memcpy of the same bytes and
// (when built with it) a Markdown renderer on the same prose, in the same run.
// Compare bytes_per_second across rows; absolute figures vary between machines.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory_resource>
#include <vector>

#include "corpus.h"
#include "kirune/parse/pairing.h"
#include "kirune/parse/sanitize.h"
#include "kirune/parse/events.h"
#include "kirune/parse/classify/walk.h"
#include "kirune/parse/parser.h"
#include "kirune/render/html.h"
#include "kirune/render/notation.h"
#include "kirune/support/retaining_resource.h"
#include "kirune/json/views.h"

#ifdef KIRUNE_BENCH_MD4C
#include <md4c-html.h>
#endif

namespace {

constexpr std::size_t kSize = 4 << 20;

const std::string& realistic() {
  static const std::string text = kirune::bench::realistic_text(kSize);
  return text;
}

// The realistic text with its quotations in 『』, which neither reading treats
// as a bracket: both readings recognise the same constructs in it, so its
// strict and lenient rows compare the cost of the lenient walk itself.
const std::string& realistic_unquoted() {
  static const std::string text = [] {
    std::string t = realistic();
    for (std::size_t p = 0; (p = t.find("\xE3\x80\x8C", p)) != std::string::npos; p += 3) t[p + 2] = '\x8E';  // 「 → 『
    for (std::size_t p = 0; (p = t.find("\xE3\x80\x8D", p)) != std::string::npos; p += 3) t[p + 2] = '\x8F';  // 」 → 』
    return t;
  }();
  return text;
}

void BM_Memcpy(benchmark::State& state, const std::string& text) {
  std::vector<char> dst(text.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), text.data(), text.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The arena's first chunk is reused across iterations, as a document does, so
// fresh-page faults are not part of the figure.
void BM_FrontEnd(benchmark::State& state, const std::string& text) {
  std::vector<std::byte> chunk(text.size() * 4 + 4096);
  std::memset(chunk.data(), 0, chunk.size());
  std::pmr::monotonic_buffer_resource arena(chunk.data(), chunk.size());
  for (auto _ : state) {
    arena.release();
    auto handoff = kirune::parse::front_end({text, &arena});
    benchmark::DoNotOptimize(std::get<kirune::parse::FrontEndResult>(handoff).events.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// One stage at a time, each on the output of the stages before it (prepared
// untimed), with the arena's first chunk reused as in BM_FrontEnd.
enum class Stage { Sanitize, Events, Pairing, Classify, Html };

void BM_Stage(benchmark::State& state, Stage stage) {
  const std::string& text = realistic();
  std::vector<std::byte> chunk(text.size() * 8 + 4096);
  std::memset(chunk.data(), 0, chunk.size());
  kirune::support::RetainingResource chunks;
  // Earlier stages' results live in their own arena; the timed stage's arena
  // is released before each iteration.
  std::pmr::monotonic_buffer_resource prepared;
  std::pmr::monotonic_buffer_resource arena(chunk.data(), chunk.size(), &chunks);
  const auto events = kirune::parse::build_events(text, &prepared);
  const auto handoff = std::get<kirune::parse::FrontEndResult>(kirune::parse::front_end({text, &prepared}));
  kirune::parse::Parser driver;
  driver.parse(text, {});
  const kirune::parse::ParsedDocument& doc = driver.document();
  std::string html;
  kirune::render::render_html(doc, html);
  for (auto _ : state) {
    arena.release();
    switch (stage) {
      case Stage::Sanitize: benchmark::DoNotOptimize(kirune::parse::sanitize(text).view.data()); break;
      case Stage::Events: benchmark::DoNotOptimize(kirune::parse::build_events(text, &arena).data()); break;
      case Stage::Pairing: {
        // Pairing rewrites its events in place, so each round pairs a fresh
        // copy of them (the copy is part of this row's time).
        std::vector<kirune::core::Diagnostic> diagnostics;
        kirune::parse::EventList raw(events, &arena);
        benchmark::DoNotOptimize(kirune::parse::pair_brackets(std::move(raw), &arena, diagnostics).events.data());
        break;
      }
      case Stage::Classify: {
        kirune::parse::FrontEndResult copy{handoff.diagnostics, &arena, handoff.sanitized,
                                           {handoff.events.begin(), handoff.events.end(), &arena},
                                           {handoff.pair_links.begin(), handoff.pair_links.end(), &arena},
                                           {handoff.unclosed.begin(), handoff.unclosed.end(), &arena}};
        benchmark::DoNotOptimize(kirune::parse::classify::walk(std::move(copy)).normalized.data());
        break;
      }
      case Stage::Html: kirune::render::render_html(doc, html); break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The outputs a document offers, each written into a buffer kept across calls.
enum class View { Html, Serialize, Nodes, Diagnostics, Pairs };

void write_view(View view, const kirune::parse::ParsedDocument& doc, std::string& out) {
  switch (view) {
    case View::Html: kirune::render::render_html(doc, out); return;
    case View::Serialize: kirune::render::serialize(doc, out); return;
    case View::Nodes: kirune::json::serialize_nodes(doc.source_nodes, out); return;
    case View::Diagnostics: kirune::json::serialize_diagnostics(doc.diagnostics, out); return;
    case View::Pairs: kirune::json::serialize_pairs(doc.pair_links, out); return;
  }
}

// Source to one output: the whole pipeline and the writer, with warm buffers
// as a document keeps them (first chunk, later chunks, output buffer).
void BM_Source(benchmark::State& state, const std::string& text, View view,
               kirune::ParseOptions leniency = {}) {
  kirune::parse::Parser driver;
  std::string out;
  // One untimed call first: a parser's first call pays for first-touching
  // its memory; the figures are for the calls after it.
  driver.parse(text, leniency);
  write_view(view, driver.document(), out);
  for (auto _ : state) {
    driver.parse(text, leniency);
    write_view(view, driver.document(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ToHtml(benchmark::State& state, const std::string& text) { BM_Source(state, text, View::Html); }

// The same with every lenient reading on, to compare with the strict row.
void BM_ToHtmlLenient(benchmark::State& state, const std::string& text) {
  BM_Source(state, text, View::Html, kirune::ParseOptions::lenient());
}

// Lenient reading with only its first three rules (quotations, unclosed
// openers, ruby over gaiji): the ratio of the row above to this one is the
// cost of the wider vocabulary, bases and brackets.
void BM_ToHtmlLenientFirstRules(benchmark::State& state, const std::string& text) {
  BM_Source(state, text, View::Html, kirune::ParseOptions{true, true, true});
}

// Source to HTML as the command writes it: the fragment written while the
// text is parsed (no normalized text held whole, no registry laid out), into
// an output buffer kept across calls.
// The argument is the piece size in KiB.
void BM_ToHtmlStreamed(benchmark::State& state, const std::string& text) {
  kirune::parse::Parser driver;
  std::string out, buffer;
  kirune::StringSink sink(out);
  const auto piece = static_cast<std::size_t>(state.range(0)) * 1024;
  const auto run = [&] {
    out.clear();
    kirune::render::HtmlStream stream(false, buffer, sink, 256 * 1024, piece);
    driver.parse_streamed(text, {}, stream);
  };
  run();
  for (auto _ : state) {
    run();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

#ifdef KIRUNE_BENCH_MD4C
// The Markdown renderer on the same prose marked up as Markdown, appending to
// an output buffer kept across calls.
void BM_Md4cHtml(benchmark::State& state) {
  static const std::string markdown = kirune::bench::realistic_markdown(kSize);
  std::string html;
  const auto append = [](const MD_CHAR* text, MD_SIZE size, void* out) {
    static_cast<std::string*>(out)->append(text, size);
  };
  md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), append, &html, 0, 0);
  for (auto _ : state) {
    html.clear();
    md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), append, &html, 0, 0);
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * markdown.size()));
}
BENCHMARK(BM_Md4cHtml)->Unit(benchmark::kMicrosecond);
#endif

// Adversarial shapes: 0 「 only; 1 alternating 《》; 2 one line with no
// mark; 3 an unclosed ［ before realistic text; 4 rejected ［あ］ frames on one
// line (about 116,000 per MiB); 5 realistic text with 50,000 emphasis
// annotations per 10 MiB whose distinct targets occur nowhere before them;
// 6 rejected rubies あ《い》 on one line (about 87,000 per MiB), each of which
// would send a naive bar search back to the start of the line.
// 7 lines of 「 nested 10,000 deep; 8 lines of indent blocks nested 10,000 deep.
// Each runs at 2, 5 and 10 MiB so the per-byte cost shows whether any step
// grows faster than the input.
std::string adversarial(int which, std::size_t bytes) {
  switch (which) {
    case 0: return kirune::bench::repeated("\xE3\x80\x8C", bytes);
    case 1: return kirune::bench::repeated("\xE3\x80\x8A\xE3\x80\x8B", bytes);
    case 2: return kirune::bench::repeated("\xE3\x81\x82", bytes);
    case 3: return "\xEF\xBC\xBB" + kirune::bench::realistic_text(bytes);  // unclosed ［ first
    case 5: return kirune::bench::absent_targets(bytes, bytes / 210);
    case 6: return kirune::bench::repeated("\xE3\x81\x82\xE3\x80\x8A\xE3\x81\x84\xE3\x80\x8B", bytes);
    case 7: return kirune::bench::nested("\xE3\x80\x8C", "\xE3\x80\x8D", 10000, bytes);
    case 8:
      return kirune::bench::nested("［＃ここから２字下げ］\n", "［＃ここで字下げ終わり］\n", 10000, bytes);
    default: return kirune::bench::repeated("\xEF\xBC\xBB\xE3\x81\x82\xEF\xBC\xBD", bytes);  // ［あ］ rejected
  }
}

void BM_ToHtmlAdversarial(benchmark::State& state) {
  const std::string text =
      adversarial(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) << 10);
  BM_ToHtml(state, text);
}

void adversarial_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "KiB"});
  for (int shape = 0; shape < 9; ++shape) {
    for (int kib : {2048, 5120, 10240}) b->Args({shape, kib});
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Memcpy, realistic, realistic())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Memcpy, adversarial_10MiB, adversarial(2, 10 << 20))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FrontEnd, realistic, realistic())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Stage, sanitize, Stage::Sanitize)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Stage, events, Stage::Events)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Stage, pairing, Stage::Pairing)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Stage, classify, Stage::Classify)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Stage, html, Stage::Html)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToHtml, realistic, realistic())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToHtmlStreamed, realistic, realistic())->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToHtmlLenient, realistic, realistic())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToHtmlLenientFirstRules, realistic, realistic())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToHtml, unquoted, realistic_unquoted())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToHtmlLenient, unquoted, realistic_unquoted())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Source, serialize, realistic(), View::Serialize)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Source, nodes, realistic(), View::Nodes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Source, diagnostics, realistic(), View::Diagnostics)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Source, pairs, realistic(), View::Pairs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToHtmlAdversarial)->Apply(adversarial_args)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
