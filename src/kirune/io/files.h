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

#include "kirune/support/arena_block.h"
#include "kirune/types.h"

namespace kirune::io {

// The bytes of a file. Unlike a std::string it grows without filling the
// new room with zeros first, which a read overwrites at once.
// A buffer of 2 MiB or more is a block of its own on huge pages, as the
// arena's first chunk is: reading a large file into fresh memory then costs a
// page fault per 2 MiB instead of one per 4 KiB.
class ByteBuffer {
 public:
  std::string_view view() const noexcept { return {data(), size_}; }
  std::size_t size() const noexcept { return size_; }
  char* data() const noexcept { return reinterpret_cast<char*>(block_.data()); }
  // Makes the size `n`, keeping the first bytes; new bytes are unspecified.
  void resize(std::size_t n);

 private:
  support::ArenaBlock block_;
  std::size_t size_ = 0;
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

// Standard output as a sink: bytes are gathered and written with write(2),
// every call checked; the first failure (a full disk, a closed pipe) is kept
// and ends the writing.
class StandardOutput final : public Sink {
 public:
  StandardOutput() { buffer_.reserve(kBuffer); }
  ~StandardOutput() override { flush(); }
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  void write(std::string_view bytes) override;
  // Writes what is gathered; false when any write so far failed.
  bool flush();
  bool ok() const noexcept { return error_.empty(); }
  // strerror's text of the first failure.
  const std::string& error() const noexcept { return error_; }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;
  void write_out(std::string_view bytes);
  std::string buffer_;
  std::string error_;
};

// Makes interrupts leave no output file behind. Call once from main before
// any other thread starts: SIGINT, SIGTERM and SIGHUP are then taken by a
// thread of their own, which waits for an output file being committed to be
// in place, removes every temporary that has a name, and ends the process by
// the same signal. Output files started after that are refused.
void guard_outputs_against_interrupts();

// An output file under construction. Bytes go to an unnamed file in the
// destination's folder (O_TMPFILE), or where the file system has none, to a
// temporary ".<name>.XXXXXX" beside it; commit() puts it in place of the
// destination. Destroying it uncommitted, or a failed commit, removes the
// temporary, so the destination is either untouched or complete.
class AtomicFile final : public Sink {
 public:
  // Creates the temporary. Check ok(); on failure error() says why.
  explicit AtomicFile(std::filesystem::path destination);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const noexcept { return error_.empty(); }
  const std::string& error() const noexcept { return error_; }
  // The temporary's path while one with a name exists ("" otherwise).
  const std::string& temporary() const noexcept { return temporary_; }

  // Appends to the temporary; the first failure is kept for commit().
  void write(std::string_view bytes) override;
  // The temporary's descriptor, open for writing, for a writer that seeks
  // (-1 when there is none).
  int descriptor() const noexcept { return fd_; }
  // Keeps `why` as the failure when there is none yet: a writer that wrote
  // through descriptor() failed.
  void fail(std::string why) {
    if (ok()) error_ = why.empty() ? std::string("write failed") : std::move(why);
  }
  // Closes the temporary and renames it over the destination. False (the
  // temporary removed) when any step failed.
  bool commit();

 private:
  void discard();
  bool name_temporary();
  std::filesystem::path destination_;
  std::string temporary_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace kirune::io
