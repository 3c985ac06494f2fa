#include "kirune/spec/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace kirune::spec {

void fatal(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kirune::spec
