#pragma once
// Files in and out: whole-file reads with a size cap, and output files that
// appear only complete (written to a temporary name beside the destination,
// then renamed over it).
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "kirune/kirune.h"

namespace kirune::io {

// The bytes of a file. Unlike a std::string it grows without filling the
// new room with zeros first, which a read overwrites at once.
class ByteBuffer {
 public:
  std::string_view view() const noexcept { return {data_.get(), size_}; }
  std::size_t size() const noexcept { return size_; }
  char* data() noexcept { return data_.get(); }
  // Makes the size `n`, keeping the first bytes; new bytes are unspecified.
  void resize(std::size_t n);

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Reads all of `path` ("-" is standard input) into `out`, replacing its
// contents. False with the reason in `why` (strerror's text, or "larger than
// N bytes" past `max_size`).
bool read_file(const std::string& path, std::string& out, std::string& why,
               std::uint64_t max_size = kirune::max_text_length);
bool read_file(const std::string& path, ByteBuffer& out, std::string& why,
               std::uint64_t max_size = kirune::max_text_length);

// The mode new output files get: 0666 less the process's umask. The first
// call reads the umask (which briefly sets it), so make it before starting
// threads that create files.
mode_t output_file_mode();

// An output file under construction. Bytes go to a temporary file
// ".<name>.XXXXXX" in the destination's folder; commit() renames it over
// the destination. Destroying it uncommitted, or a failed commit, removes
// the temporary, so the destination is either untouched or complete.
class AtomicFile final : public Sink {
 public:
  // Creates the temporary. Check ok(); on failure error() says why.
  explicit AtomicFile(std::filesystem::path destination);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const noexcept { return error_.empty(); }
  const std::string& error() const noexcept { return error_; }
  // The temporary's path while one exists ("" otherwise).
  const std::string& temporary() const noexcept { return temporary_; }

  // Appends to the temporary; the first failure is kept for commit().
  void write(std::string_view bytes) override;
  // Keeps `why` as the failure when there is none yet: a writer that wrote
  // the temporary by its path failed.
  void fail(std::string why) {
    if (ok()) error_ = why.empty() ? std::string("write failed") : std::move(why);
  }
  // Closes the temporary and renames it over the destination. False (the
  // temporary removed) when any step failed.
  bool commit();

 private:
  void discard();
  std::filesystem::path destination_;
  std::string temporary_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace kirune::io
