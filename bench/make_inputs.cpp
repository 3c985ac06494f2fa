// Writes the benchmark inputs as files for whole-process timing: the
// realistic notation text and its Markdown twin (the same prose from the
// same random draws), plus the adversarial shapes.
//
//   make_inputs DIR MEGABYTES
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus.h"

namespace {

bool write(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_inputs DIR MEGABYTES\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::size_t bytes = std::strtoull(argv[2], nullptr, 10) * 1000 * 1000;
  namespace b = kirune::bench;
  const bool ok = write(dir + "/realistic.txt", b::realistic_text(bytes)) &&
                  write(dir + "/realistic.md", b::realistic_markdown(bytes)) &&
                  write(dir + "/quote-only.txt", b::repeated("「", bytes)) &&
                  write(dir + "/ruby-marks.txt", b::repeated("《》", bytes)) &&
                  write(dir + "/absent-targets.txt", b::absent_targets(bytes, bytes / 200));
  if (!ok) {
    std::perror(dir.c_str());
    return 1;
  }
  return 0;
}
