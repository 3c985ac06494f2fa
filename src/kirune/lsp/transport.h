#pragma once
// The base protocol's framing: header lines (Content-Length, and any others,
// which are ignored), an empty line, then the body. Bytes in, as they come;
// whole bodies out. A frame that cannot be read (no Content-Length, a header
// over its cap, a body over its cap, a malformed header line) is reported
// and skipped, and reading picks up at the next Content-Length header: no
// input stops the reader, and one stretch of junk is one problem however
// the bytes come.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kirune::lsp {

struct Frame {
  std::string body;     // the message, when `problem` is empty
  std::string problem;  // why bytes were skipped, for the log
};

class FrameReader {
 public:
  static constexpr std::size_t kMaxHeader = 8 * 1024;
  static constexpr std::size_t kMaxBody = 256u * 1024 * 1024;

  explicit FrameReader(std::size_t max_header = kMaxHeader, std::size_t max_body = kMaxBody)
      : max_header_(max_header), max_body_(max_body) {}

  void feed(std::string_view bytes);
  // The next frame read whole, or a problem skipped; nothing when more
  // bytes are needed.
  std::optional<Frame> next();
  // Bytes held for frames not yet whole.
  std::size_t buffered() const noexcept { return buffer_.size() - start_; }

 private:
  // Drops bytes up to the next "Content-Length" at or after `from`.
  void resynchronise(std::size_t from);

  std::size_t max_header_;
  std::size_t max_body_;
  std::string buffer_;
  std::size_t start_ = 0;       // the first byte not yet read
  std::size_t skip_body_ = 0;   // bytes of an oversized body still to drop
  bool hunting_ = false;        // after a problem: dropping bytes up to the next Content-Length
};

// A body with its header.
std::string framed(std::string_view body);

}  // namespace kirune::lsp
