#pragma once
// Writing outputs to disk so that none is ever seen half-written: an output
// file that appears only complete, standard output as a sink that keeps its
// first failure, and a guard that leaves no temporary behind when the
// process is interrupted. POSIX only; not in the WebAssembly build.
//
//   kirune::guard_outputs_against_interrupts();  // once, first thing in main
//   kirune::AtomicFile out("book.epub");
//   if (!out.ok()) return fail(out.error());
//   doc.render(kirune::EpubOptions{}, out);
//   if (!out.commit()) return fail(out.error());   // "book.epub" is untouched
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "kirune/types.h"

namespace kirune {

// The mode new output files get: 0666 less the process's umask. The first
// call reads the umask (which sets it for a moment), so make it before
// starting threads that create files.
mode_t output_file_mode();

// Standard output as a sink: bytes are gathered and written with write(2),
// every call checked; the first failure (a full disk, a closed pipe) is kept
// and ends the writing. What is gathered is written by flush() and when the
// object is destroyed.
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

// An output file under construction, whole or nothing. Bytes go to an
// unnamed file in the destination's folder (O_TMPFILE), or where the file
// system has none, to a temporary ".<name>.XXXXXX" beside it; commit() puts
// it in place of the destination with the mode output_file_mode() gives.
// Destroying it uncommitted, or a failed commit, removes the temporary, so
// the destination is either untouched or complete.
class AtomicFile final : public Sink {
 public:
  // Creates the temporary. Check ok(); on failure error() says why.
  explicit AtomicFile(std::filesystem::path destination);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const noexcept { return error_.empty(); }
  // strerror's text (or the writer's reason) of the first failure.
  const std::string& error() const noexcept { return error_; }
  // The temporary's path while one with a name exists ("" otherwise).
  const std::string& temporary() const noexcept { return temporary_; }

  // Appends to the temporary; the first failure is kept for commit().
  void write(std::string_view bytes) override;
  // The temporary's descriptor, open for writing, for a writer that seeks
  // (Document::write_epub; -1 when there is none).
  int descriptor() const noexcept { return fd_; }
  // Keeps `why` as the failure when there is none yet: a writer that wrote
  // through descriptor() failed.
  void fail(std::string why) {
    if (ok()) error_ = why.empty() ? std::string("write failed") : std::move(why);
  }
  // Closes the temporary and renames it over the destination. False (the
  // temporary removed, the destination untouched) when any step failed.
  bool commit();

 private:
  void discard();
  bool name_temporary();
  std::filesystem::path destination_;
  std::string temporary_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace kirune
