// Resident bytes each parse stage leaves in the arena: the parse runs on a
// freshly mapped small-page block, and the block's resident pages are counted
// (mincore) after the front end and after the walk. Figures are bytes per
// byte of the input. A parse that outgrows the block (some adversarial
// shapes) continues on the heap, uncounted. With --huge the block asks for
// huge pages, as the command's first chunk does, and the figures include what
// the 2 MiB rounding makes resident.
//
//   stage_memory FILE [--lenient] [--huge]
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory_resource>
#include <string>
#include <variant>
#include <vector>

#include "kirune/parse/classify/walk.h"
#include "kirune/parse/parser.h"

namespace {

std::size_t resident(const std::byte* base, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((bytes + page - 1) / page);
  if (::mincore(const_cast<std::byte*>(base), bytes, in.data()) != 0) return 0;
  std::size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n * page;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: stage_memory FILE [--lenient]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool lenient = false, huge = false;
  for (int i = 2; i < argc; ++i) {
    lenient = lenient || std::strcmp(argv[i], "--lenient") == 0;
    huge = huge || std::strcmp(argv[i], "--huge") == 0;
  }

  constexpr std::size_t kHuge = std::size_t{2} << 20;
  const std::size_t bytes = (source.size() * 24 / kHuge + 1) * kHuge;
  void* block = ::mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return 1;
  auto* base = reinterpret_cast<std::byte*>((reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) / kHuge * kHuge);
  ::madvise(base, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  std::pmr::monotonic_buffer_resource arena(base, bytes, std::pmr::new_delete_resource());

  kirune::parse::Recycled recycled;
  const kirune::ParseOptions leniency = lenient ? kirune::ParseOptions::lenient() : kirune::ParseOptions{};
  auto handoff = kirune::parse::front_end({source, &arena, &recycled, leniency, true});
  if (!std::holds_alternative<kirune::parse::FrontEndResult>(handoff)) return 1;
  const double front = static_cast<double>(resident(base, bytes));
  kirune::parse::ParsedDocument doc =
      kirune::parse::classify::walk(std::move(std::get<kirune::parse::FrontEndResult>(handoff)));
  const double all = static_cast<double>(resident(base, bytes));
  const double n = static_cast<double>(source.size());
  std::printf("source %zu bytes; normalized %.2fx; arena resident: front end %.2fx, walk %.2fx, in all %.2fx\n",
              source.size(), static_cast<double>(doc.normalized.size()) / n, front / n, (all - front) / n, all / n);
  return 0;
}
