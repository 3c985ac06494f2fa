#include "kirune/spec/span.h"

#include "kirune/spec/fatal.h"

namespace kirune::spec {

void misaligned_span() { fatal("span must align to UTF-8 char boundaries in source"); }

}  // namespace kirune::spec
