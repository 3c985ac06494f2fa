// Whole-file reads and atomic output files over POSIX calls, so that every
// failure has its errno and no step leaves a partial file behind.
#include "kirune/io/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace kirune::io {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Reads up to `max_size` + 1 bytes from `fd` into `out` (a std::string or a
// ByteBuffer), starting with a buffer of `hint` bytes.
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

void ByteBuffer::resize(std::size_t n) {
  if (n > capacity_) {
    std::unique_ptr<char[]> grown = std::make_unique_for_overwrite<char[]>(n);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = n;
  }
  size_ = n;
}

bool read_file(const std::string& path, std::string& out, std::string& why, std::uint64_t max_size) {
  return read_whole_file(path, out, why, max_size);
}

bool read_file(const std::string& path, ByteBuffer& out, std::string& why, std::uint64_t max_size) {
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

AtomicFile::AtomicFile(std::filesystem::path destination) : destination_(std::move(destination)) {
  const std::filesystem::path folder = destination_.parent_path();
  std::string name = ".";
  name.append(destination_.filename().string());
  name.append(".XXXXXX");
  std::string pattern = (folder / name).string();
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno_text(errno);
    return;
  }
  temporary_ = std::move(pattern);
  if (::fchmod(fd_, output_file_mode()) != 0) {
    error_ = errno_text(errno);
    discard();
  }
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void AtomicFile::write(std::string_view bytes) {
  while (!bytes.empty() && ok()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno != EINTR) error_ = errno_text(errno);
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool AtomicFile::commit() {
  if (ok() && fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) error_ = errno_text(errno);
  }
  if (ok() && ::rename(temporary_.c_str(), destination_.c_str()) != 0) error_ = errno_text(errno);
  if (!ok()) {
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

}  // namespace kirune::io
