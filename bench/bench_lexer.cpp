// Front end (sanitize + events + pairing) over realistic and adversarial
// inputs, next to memcpy of the same bytes in the same run. Compare
// bytes_per_second across rows; absolute figures vary between machines.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory_resource>
#include <vector>

#include "corpus.h"
#include "kirune/pipeline/pipeline.h"

namespace {

constexpr std::size_t kSize = 4 << 20;
constexpr std::size_t kAdversarialSize = 10 << 20;

const std::string& realistic() {
  static const std::string text = kirune::bench::realistic_text(kSize);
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
    auto handoff = kirune::pipeline::run_front_end({text, &arena});
    benchmark::DoNotOptimize(handoff.events.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

const std::string& adversarial(int which) {
  static const std::string quotes = kirune::bench::repeated("\xE3\x80\x8C", kAdversarialSize);
  static const std::string alternating =
      kirune::bench::repeated("\xE3\x80\x8A\xE3\x80\x8B", kAdversarialSize);
  static const std::string plain_line = kirune::bench::repeated("\xE3\x81\x82", kAdversarialSize);
  switch (which) {
    case 0: return quotes;
    case 1: return alternating;
    default: return plain_line;
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Memcpy, realistic, realistic())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FrontEnd, realistic, realistic())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FrontEnd, open_quotes_10MB, adversarial(0))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrontEnd, alternating_ruby_brackets_10MB, adversarial(1))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrontEnd, one_line_no_marks_10MB, adversarial(2))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
