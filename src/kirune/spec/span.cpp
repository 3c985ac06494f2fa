#include "kirune/spec/span.h"

#include "kirune/spec/fatal.h"

namespace kirune::spec {

std::string_view Span::resolve(std::string_view text) const {
  if (start > end || end > text.size() || !is_char_boundary(text, start) ||
      !is_char_boundary(text, end)) {
    fatal("span must align to UTF-8 char boundaries in source");
  }
  return text.substr(start, end - start);
}

}  // namespace kirune::spec
