// The input layer on arbitrary bytes: encoding detection and decoding in
// every mode, and the same bytes opened as a zip archive with every member
// read. Decoded text is valid UTF-8, UTF-8 input is returned in place, and
// no archive inflates past the limits, whatever its headers claim.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "iconv_cp932.h"
#include "kirune/io/archive.h"
#include "kirune/io/decode.h"
#include "kirune/io/images.h"
#include "kirune/scan/utf8.h"

namespace {

using kirune::io::Encoding;

void check_decode(std::string_view bytes) {
  std::string auto_buffer, cp932_buffer, utf8_buffer;
  const kirune::io::Decoded a = kirune::io::decode(bytes, Encoding::automatic, auto_buffer);
  const kirune::io::Decoded c = kirune::io::decode(bytes, Encoding::cp932, cp932_buffer);
  const kirune::io::Decoded u = kirune::io::decode(bytes, Encoding::utf8, utf8_buffer);
  for (const kirune::io::Decoded* d : {&a, &c, &u}) {
    if (d->error) {
      if (!d->text.empty() || d->error->offset > bytes.size()) std::abort();
      continue;
    }
    if (!kirune::scan::is_valid_utf8(d->text)) std::abort();
    // One byte in gives at most three out (half-width kana).
    if (d->text.size() > bytes.size() * 3) std::abort();
  }
  // With replacement every input decodes, to valid UTF-8, with one U+FFFD
  // per place it names, the places in order; without anything to replace it
  // equals the automatic decoding.
  {
    std::string buffer;
    const kirune::io::Decoded r = kirune::io::decode(bytes, Encoding::automatic, buffer, true);
    if (r.error || !kirune::scan::is_valid_utf8(r.text)) std::abort();
    for (std::size_t i = 1; i < r.replaced.size(); ++i) {
      if (r.replaced[i].offset <= r.replaced[i - 1].offset) std::abort();
    }
    if (r.replaced.empty() && (a.error || r.text != a.text)) std::abort();
  }
  // Forced UTF-8 succeeds exactly on valid UTF-8, and then in place.
  if (u.error.has_value() == kirune::scan::is_valid_utf8(bytes)) std::abort();
  if (!u.error && (u.text.data() != bytes.data() || u.text.size() != bytes.size())) std::abort();
  // The table decoder reads code page 932 as the C library's converter
  // does: the same text, or a stop at the same byte.
  {
    static kirune::test::IconvCp932 reference;
    const auto expected = reference(bytes);
    std::string ours;
    const std::optional<std::uint64_t> bad = kirune::io::cp932_to_utf8(bytes, ours);
    if (bad != expected.bad || (!bad && ours != expected.text)) std::abort();
  }
  // Automatic mode agrees with one of the forced modes.
  if (!a.error) {
    if (a.encoding == Encoding::utf8 ? a.text != u.text || u.error : c.error || a.text != c.text) std::abort();
  } else if (!u.error || (!c.error && !bytes.starts_with("\xEF\xBB\xBF"))) {
    std::abort();
  }
}

void check_archive(std::string_view bytes) {
  kirune::io::ArchiveLimits limits;
  limits.total_size = 1 << 20;
  limits.ratio = 200;
  std::string why;
  const std::unique_ptr<kirune::io::Archive> archive = kirune::io::Archive::open(bytes, why, limits);
  if (!archive) {
    if (why.empty()) std::abort();
    return;
  }
  std::uint64_t declared = 0, inflated = 0;
  std::string out, decoded;
  for (const kirune::io::Member& m : archive->members()) {
    declared += m.size;
    if (m.name.empty() || !kirune::scan::is_valid_utf8(m.name)) std::abort();
    if (m.size > limits.ratio_floor && m.size > m.compressed_size * limits.ratio) std::abort();
    if (archive->read(m, out, why)) {
      if (out.size() != m.size) std::abort();
      inflated += out.size();
      if (m.is_text) {
        const kirune::io::Decoded d = kirune::io::decode(out, Encoding::automatic, decoded);
        if (!d.error && !kirune::scan::is_valid_utf8(d.text)) std::abort();
      }
    } else if (!out.empty() || why.empty()) {
      std::abort();
    }
    if (archive->find(m.name) == nullptr) std::abort();
  }
  if (declared > limits.total_size || inflated > declared) std::abort();
  if (!archive->members().empty()) {
    const kirune::io::ArchiveImages images(*archive, archive->members().front().name);
    const auto bytes_read = images.read("../" + archive->members().back().name);
    if (bytes_read && bytes_read->size() > limits.total_size) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_decode(bytes);
  check_archive(bytes);
  return 0;
}
