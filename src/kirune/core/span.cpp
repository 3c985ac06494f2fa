#include "kirune/core/span.h"

#include "kirune/core/fatal.h"

namespace kirune::core {

void misaligned_span() { fatal("span must align to UTF-8 char boundaries in source"); }

}  // namespace kirune::core
