// Decoding code page 932: the table decoder against the C library's iconv on
// the same Japanese prose (the realistic text in CP932), in the same run.
// Compare bytes_per_second (of CP932 input) across the two rows.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "corpus.h"
#include "kirune/io/decode.h"

namespace {

// The realistic text in code page 932, characters it lacks left out.
const std::string& prose_cp932() {
  static const std::string bytes = [] {
    const std::string utf8 = kirune::bench::realistic_text(4 << 20);
    iconv_t cd = iconv_open("CP932//IGNORE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
    std::string out(utf8.size() + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    char* to = out.data();
    std::size_t to_left = out.size();
    while (in_left > 0 && iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1) &&
           errno == EILSEQ) {
      ++in;  // a character without a CP932 form: its lead byte, then the rest as they come
      --in_left;
    }
    iconv_close(cd);
    out.resize(out.size() - to_left);
    return out;
  }();
  return bytes;
}

void BM_Cp932Tables(benchmark::State& state) {
  const std::string& bytes = prose_cp932();
  std::string out;
  for (auto _ : state) {
    if (kirune::io::cp932_to_utf8(bytes, out)) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_Cp932Iconv(benchmark::State& state) {
  const std::string& bytes = prose_cp932();
  std::string out(bytes.size() * 2 + 16, '\0');
  iconv_t cd = iconv_open("UTF-8", "CP932");
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* to = out.data();
    std::size_t to_left = out.size();
    if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1)) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(BM_Cp932Tables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cp932Iconv)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
