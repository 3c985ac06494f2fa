#pragma once
// Writing zip archives (the EPUB books): members stored or deflated at
// level 1, each with the timestamp 1980-01-01 00:00 and mode 0644, so the
// same members give the same bytes; an archive written into a string or
// into a file at the offsets libzip asks for. Entries can be deflated ahead
// of time, on a second thread, while their producer makes the next ones.
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kirune::io {

// Why an archive could not be written (libzip's reason).
class ZipWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An entry's bytes deflated as libzip deflates an entry at level 1: raw deflate, a 32 KiB window, memory level 9, the default strategy, the
// input in libzip's 8 KiB reads, finished once it runs out.
struct DeflatedEntry {
  std::string bytes;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // uncompressed
  bool ok = false;
};

// Entries deflated as they are added. A second thread takes them from a
// short queue; when the queue is full, the adding thread deflates the entry
// itself instead of waiting, and at the end it helps empty the queue. So
// both threads deflate, the queue holds at most two undeflated entries, and
// one entry alone never starts the thread. A build without threads
// (WebAssembly without shared memory) deflates every entry as it comes; the
// bytes are the same.
class EntryDeflater {
 public:
  EntryDeflater();
  ~EntryDeflater();
  EntryDeflater(const EntryDeflater&) = delete;
  EntryDeflater& operator=(const EntryDeflater&) = delete;

  // Deflates `bytes` as the next entry, now or later.
  void add(std::string bytes);
  // Every entry, deflated, in the order added.
  const std::deque<DeflatedEntry>& finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A new archive, written into `*bytes` or into the file open on `fd` (for
// reading and writing, truncated when the archive begins). Throws
// ZipWriteError.
class ZipWriter {
 public:
  explicit ZipWriter(std::string* bytes);
  explicit ZipWriter(int fd);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // A member of `bytes`, deflated or stored; `bytes` must stay alive until
  // finish().
  void add(const std::string& name, std::string_view bytes, bool deflate);
  // A member deflated already; `entry` must stay alive until finish(), and
  // `size` is the size it was deflated from.
  void add(const std::string& name, const DeflatedEntry& entry, std::uint64_t size);
  // Writes the archive's directory and closes it.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kirune::io
