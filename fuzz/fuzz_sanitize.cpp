// Sanitize alone: the result is valid UTF-8, every reserved code point became
// U+FFFD where its diagnostic says, and a text needing no rewrite is returned
// as it is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "kirune/core/sentinel.h"
#include "kirune/parse/sanitize.h"
#include "kirune/scan/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  if (!kirune::scan::is_valid_utf8(source)) return -1;
  const kirune::parse::Sanitized s = kirune::parse::sanitize(source);
  const std::string_view text = s.text();
  if (!kirune::scan::is_valid_utf8(text)) std::abort();
  if (text.find('\r') != std::string_view::npos) std::abort();
  if (text.starts_with("\xEF\xBB\xBF")) std::abort();
  for (const auto& d : s.diagnostics) {
    if (d.span.end > text.size() || text.substr(d.span.start, 3) != "\xEF\xBF\xBD") std::abort();
  }
  for (std::size_t i = text.find('\xEE'); i != std::string_view::npos; i = text.find('\xEE', i + 1)) {
    if (kirune::core::is_sentinel_at(text, i)) std::abort();
  }
  if (!s.owned && text.data() + text.size() != source.data() + source.size()) std::abort();
  return 0;
}
