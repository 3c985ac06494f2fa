// Whole-file reads and atomic output files over POSIX calls, so that every
// failure has its errno and no step leaves a partial file behind.
#include "kirune/io/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "kirune/support/arena_block.h"
#include "kirune/support/mix64.h"

namespace kirune {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Reads up to `max_size` + 1 bytes from `fd` into `out` (a std::string or a
// FileBytes), starting with a buffer of `hint` bytes.
template <class Bytes>
bool read_all(int fd, Bytes& out, std::string& why, std::uint64_t max_size, std::uint64_t hint) {
  std::size_t used = 0;
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(hint, max_size) + 1));
  while (true) {
    if (used == out.size()) {
      if (used > max_size) break;
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{used} * 2, max_size + 1)));
    }
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      why = errno_text(errno);
      out.resize(0);
      return false;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > max_size) {
    why = "larger than " + std::to_string(max_size) + " bytes";
    out.resize(0);
    return false;
  }
  out.resize(used);
  return true;
}

template <class Bytes>
bool read_whole_file(const std::string& path, Bytes& out, std::string& why, std::uint64_t max_size) {
  out.resize(0);
  if (path == "-") return read_all(STDIN_FILENO, out, why, max_size, 1 << 16);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = errno_text(errno);
    return false;
  }
  struct stat st;
  bool ok = true;
  if (::fstat(fd, &st) != 0) {
    why = errno_text(errno);
    ok = false;
  } else if (S_ISDIR(st.st_mode)) {
    why = errno_text(EISDIR);
    ok = false;
  } else if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_size) {
    why = "larger than " + std::to_string(max_size) + " bytes";
    ok = false;
  } else {
    // A regular file is read in one buffer of its size (plus the byte that
    // shows it did not grow); anything else grows as it comes.
    const std::uint64_t hint = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 1 << 16;
    ok = read_all(fd, out, why, max_size, hint);
  }
  ::close(fd);
  return ok;
}

}  // namespace

struct FileBytes::Block {
  support::ArenaBlock memory;
};

FileBytes::FileBytes() noexcept = default;
FileBytes::~FileBytes() = default;

void FileBytes::resize(std::size_t n) {
  if (block_ == nullptr) block_ = std::make_unique<Block>();
  if (n > block_->memory.size()) {
    support::ArenaBlock grown(n);
    if (size_ > 0) std::memcpy(grown.data(), block_->memory.data(), size_);
    block_->memory = std::move(grown);
    data_ = reinterpret_cast<char*>(block_->memory.data());
  }
  size_ = n;
}

bool read_file(const std::string& path, std::string& out, std::string& why, std::uint64_t max_size) {
  return read_whole_file(path, out, why, max_size);
}

bool read_file(const std::string& path, FileBytes& out, std::string& why, std::uint64_t max_size) {
  return read_whole_file(path, out, why, max_size);
}

mode_t output_file_mode() {
  static std::once_flag once;
  static mode_t mode = 0644;
  std::call_once(once, [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    mode = 0666 & ~mask;
  });
  return mode;
}

namespace {

// Writes all of `bytes` to `fd` unless `error` is already set; the first
// failure goes to `error`.
void write_all(int fd, std::string_view bytes, std::string& error) {
  while (!bytes.empty() && error.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno != EINTR) error = errno_text(errno);
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void StandardOutput::write_out(std::string_view bytes) { write_all(STDOUT_FILENO, bytes, error_); }

void StandardOutput::write(std::string_view bytes) {
  if (!ok()) return;
  if (buffer_.size() + bytes.size() <= kBuffer) {
    buffer_.append(bytes);
    return;
  }
  flush();
  if (bytes.size() >= kBuffer) {
    write_out(bytes);
  } else {
    buffer_.append(bytes);
  }
}

bool StandardOutput::flush() {
  write_out(buffer_);
  buffer_.clear();
  return ok();
}

namespace {

// What an interrupt must know of the output files: the temporaries that
// have names. Naming a file and renaming it into place happen under `mutex`,
// which the signal thread takes for good before it removes what is listed,
// so no name can appear after it has looked.
struct Temporaries {
  std::mutex mutex;
  bool interrupted = false;
  std::set<std::string> named;
};

Temporaries& temporaries() {
  static Temporaries* t = new Temporaries();  // never destroyed: the signal thread may use it at exit
  return *t;
}

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void take_interrupts(sigset_t set) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  Temporaries& t = temporaries();
  t.mutex.lock();  // held until the process ends
  t.interrupted = true;
  for (const std::string& name : t.named) ::unlink(name.c_str());
  // End by the signal itself, so the parent sees how the command ended.
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);
}

std::string random_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed = std::random_device{}();
  std::uint64_t x = support::mix64(seed + counter.fetch_add(1));
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out(6, 'x');
  for (char& c : out) {
    c = kChars[x % 62];
    x /= 62;
  }
  return out;
}

// ".<name>.<suffix>" beside `destination`. Built by appending: GCC 12 at -O3
// mistakes `"." + name` for an overlapping copy.
std::string temporary_name(const std::filesystem::path& destination, std::string_view suffix) {
  std::string name = ".";
  name.append(destination.filename().string());
  name.append(".");
  name.append(suffix);
  return (destination.parent_path() / name).string();
}

}  // namespace

void guard_outputs_against_interrupts() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kInterrupts) sigaddset(&set, sig);
  // Blocked here, and so in every thread started after; only the signal
  // thread takes them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  temporaries();
  std::thread(take_interrupts, set).detach();
}

AtomicFile::AtomicFile(std::filesystem::path destination) : destination_(std::move(destination)) {
  std::filesystem::path folder = destination_.parent_path();
  if (folder.empty()) folder = ".";
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) return;  // the mode is 0666 less the umask, as for any new file
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    error_ = errno_text(errno);
    return;
  }
  // No unnamed files here: a named temporary, listed while it exists.
  std::string pattern = temporary_name(destination_, "XXXXXX");
  Temporaries& t = temporaries();
  std::lock_guard lock(t.mutex);
  if (t.interrupted) {
    error_ = "interrupted";
    return;
  }
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno_text(errno);
    return;
  }
  temporary_ = std::move(pattern);
  t.named.insert(temporary_);
  if (::fchmod(fd_, output_file_mode()) != 0) error_ = errno_text(errno);
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    Temporaries& t = temporaries();
    std::lock_guard lock(t.mutex);
    ::unlink(temporary_.c_str());
    t.named.erase(temporary_);
  }
  temporary_.clear();
}

void AtomicFile::write(std::string_view bytes) { write_all(fd_, bytes, error_); }

// Gives an unnamed temporary a name beside the destination. The caller
// holds the temporaries' lock until the name is renamed away, so the name
// needs no listing.
bool AtomicFile::name_temporary() {
  char fd_path[32];
  std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporary_name(destination_, random_suffix());
    int rc = ::linkat(AT_FDCWD, fd_path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (rc != 0 && errno == ENOENT) rc = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);  // no /proc
    if (rc == 0) {
      temporary_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) break;
  }
  error_ = errno_text(errno);
  return false;
}

bool AtomicFile::commit() {
  if (!ok()) {
    discard();
    return false;
  }
  {
    Temporaries& t = temporaries();
    std::lock_guard lock(t.mutex);
    if (t.interrupted) {
      error_ = "interrupted";
    } else if (temporary_.empty()) {
      // Named and renamed in one hold of the lock: an interrupt finds either
      // no name or the destination complete.
      if (name_temporary() && ::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        error_ = errno_text(errno);
        ::unlink(temporary_.c_str());
      }
    } else if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
      error_ = errno_text(errno);
    } else {
      t.named.erase(temporary_);
    }
    if (ok()) temporary_.clear();
  }
  if (ok()) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) error_ = errno_text(errno);
  }
  if (ok()) return true;
  discard();
  return false;
}

}  // namespace kirune
