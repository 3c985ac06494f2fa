// Zip writing over libzip: the archive's bytes go to a string or a file
// through a source function, entries deflated ahead of time go in as
// sources that say what libzip's own level-1 deflating would.
#include "kirune/io/zip_writer.h"

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace kirune::io {
namespace {


// One deflate stream, reset for each part, so its state and output buffer
// are touched once.
class Deflater {
 public:
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }

  void run(const std::string& raw, DeflatedEntry& out) {
    constexpr std::size_t kRead = 8192;
    out.ok = false;
    out.size = raw.size();
    out.crc = static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(raw.data()), raw.size()));
    if (!ready_) {
      if (deflateInit2(&z_, 1, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) return;
      ready_ = true;
    } else if (deflateReset(&z_) != Z_OK) {
      return;
    }
    scratch_.resize(deflateBound(&z_, static_cast<uLong>(raw.size())) + 64);
    z_.next_out = reinterpret_cast<Bytef*>(scratch_.data());
    z_.avail_out = static_cast<uInt>(scratch_.size());
    std::size_t at = 0;
    int ret = Z_OK;
    while (ret == Z_OK) {
      if (z_.avail_in == 0 && at < raw.size()) {
        const std::size_t n = std::min(kRead, raw.size() - at);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data() + at));
        z_.avail_in = static_cast<uInt>(n);
        at += n;
      }
      ret = deflate(&z_, at == raw.size() && z_.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
      if (ret == Z_BUF_ERROR && z_.avail_in == 0 && at < raw.size()) ret = Z_OK;
    }
    out.ok = ret == Z_STREAM_END;
    // Kept until the archive is written: no more than the deflated bytes.
    out.bytes.assign(scratch_.data(), z_.total_out);
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  std::string scratch_;
};

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kSecondThread = false;
#else
constexpr bool kSecondThread = true;
#endif

class Queue {
 public:
  Queue() = default;
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  ~Queue() { stop(); }

  void add(std::string document) {
    DeflatedEntry* out = nullptr;
    {
      std::lock_guard lock(mu_);
      out = &parts_.emplace_back();
      if (kSecondThread && queue_.size() < kQueued) {
        queue_.push_back(Job{std::move(document), out});
        if (!thread_.joinable() && queue_.size() > 1) thread_ = std::thread([this] { loop(); });
        cv_.notify_all();
        return;
      }
    }
    deflater_.run(document, *out);
  }

  const std::deque<DeflatedEntry>& finish() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mu_);
        if (queue_.empty()) {
          cv_.wait(lock, [this] { return busy_ == 0; });
          break;
        }
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      deflater_.run(job.raw, *job.out);
    }
    stop();
    return parts_;
  }

 private:
  static constexpr std::size_t kQueued = 2;

  struct Job {
    std::string raw;
    DeflatedEntry* out = nullptr;
  };

  void loop() {
    Deflater deflater;
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return !queue_.empty() || stop_; });
      if (stop_) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      try {
        deflater.run(job.raw, *job.out);
      } catch (...) {
        job.out->ok = false;
      }
      job = Job{};
      lock.lock();
      --busy_;
      cv_.notify_all();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  Deflater deflater_;
  std::deque<DeflatedEntry> parts_;  // a deque: the thread writes into entries while more are added
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  int busy_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// The state behind a zip_source_function: the callback libzip calls, the
// error it reports, and the stat of the bytes. libzip is C: nothing may be
// thrown through it.
class SourceFunction {
 public:
  SourceFunction() { zip_error_init(&error_); }
  SourceFunction(const SourceFunction&) = delete;
  SourceFunction& operator=(const SourceFunction&) = delete;
  virtual ~SourceFunction() { zip_error_fini(&error_); }

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<SourceFunction*>(state);
    try {
      switch (command) {
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->error_, data, length);
        case ZIP_SOURCE_STAT: {
          auto* st = static_cast<zip_stat_t*>(data);
          zip_stat_init(st);
          self->stat(*st);
          return sizeof *st;
        }
        default: return self->run(data, length, command);
      }
    } catch (...) {
      zip_error_set(&self->error_, ZIP_ER_MEMORY, 0);
      return -1;
    }
  }

 protected:
  virtual void stat(zip_stat_t& st) = 0;
  virtual zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) = 0;

  zip_int64_t fail(int zip_error, int system_error = 0) {
    zip_error_set(&error_, zip_error, system_error);
    return -1;
  }

  zip_error_t error_;
};

// Where libzip writes the archive: a string, or a file at the offsets it
// asks for. A zip_source_function that libzip may write (and would let read,
// but never reads: the archive is new).
class Target final : public SourceFunction {
 public:
  explicit Target(std::string* bytes) : bytes_(bytes) {}
  explicit Target(int fd) : fd_(fd) {}

 private:
  void stat(zip_stat_t& st) override {
    st.size = size_;
    st.valid = ZIP_STAT_SIZE;
  }

  zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) override {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
            ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_REMOVE, -1);
      // libzip opens the new archive and never reads it back: there is
      // nothing to read.
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_TELL:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
      case ZIP_SOURCE_COMMIT_WRITE:
        return 0;
      case ZIP_SOURCE_SEEK: return zip_source_seek_compute_offset(0, 0, data, length, &error_) < 0 ? -1 : 0;
      case ZIP_SOURCE_BEGIN_WRITE:
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE:
        write_at_ = 0;
        size_ = 0;
        if (bytes_ != nullptr) bytes_->clear();
        if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) return fail_system();
        return 0;
      case ZIP_SOURCE_WRITE:
        if (!write(data, length)) return -1;
        write_at_ += length;
        size_ = std::max(size_, write_at_);
        return static_cast<zip_int64_t>(length);
      case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t at = zip_source_seek_compute_offset(write_at_, size_, data, length, &error_);
        if (at < 0) return -1;
        write_at_ = static_cast<zip_uint64_t>(at);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(write_at_);
      default: return fail(ZIP_ER_OPNOTSUPP);
    }
  }

  bool write(const void* data, zip_uint64_t length) {
    const auto* p = static_cast<const char*>(data);
    if (bytes_ != nullptr) {
      const std::size_t at = static_cast<std::size_t>(write_at_);
      const std::size_t overlap = std::min<std::size_t>(length, bytes_->size() - std::min(at, bytes_->size()));
      bytes_->replace(at, overlap, p, static_cast<std::size_t>(length));
      return true;
    }
    for (zip_uint64_t done = 0; done < length;) {
      const ssize_t n = ::pwrite(fd_, p + done, length - done, static_cast<off_t>(write_at_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail_system() == 0;
      done += static_cast<zip_uint64_t>(n);
    }
    return true;
  }

  zip_int64_t fail_system() { return fail(ZIP_ER_WRITE, errno != 0 ? errno : EIO); }

  std::string* bytes_ = nullptr;
  int fd_ = -1;
  zip_uint64_t size_ = 0;
  zip_uint64_t write_at_ = 0;
};

// An entry handed to libzip deflated already. Once libzip opens it,
// the entry says what libzip's own deflating would (the method, the size, the
// CRC, level 1's flag bits).
class DeflatedSource final : public SourceFunction {
 public:
  DeflatedSource(const DeflatedEntry& part, std::uint64_t size) : part_(part), size_(size) {}

 private:
  // Level 1 deflating sets the "fast" option bits; libzip lets a source set
  // these general purpose bits.
  static constexpr zip_uint16_t kFastFlags = 2 << 1;
  static constexpr zip_uint16_t kAllowedFlags = 0x0836;

  void stat(zip_stat_t& st) override {
    st.size = size_;
    st.comp_method = ZIP_CM_DEFLATE;
    st.encryption_method = ZIP_EM_NONE;
    st.valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if (deflated_) {
      st.comp_size = part_.bytes.size();
      st.crc = part_.crc;
      st.valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
    }
  }

  zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) override {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
                                              ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
      case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        if (length < sizeof(zip_file_attributes_t)) break;
        auto* attributes = static_cast<zip_file_attributes_t*>(data);
        attributes->valid |= ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        attributes->version_needed = 20;
        attributes->general_purpose_bit_mask = kAllowedFlags;
        attributes->general_purpose_bit_flags = kFastFlags;
        return sizeof *attributes;
      }
      case ZIP_SOURCE_OPEN:
        if (!part_.ok || part_.size != size_) return fail(ZIP_ER_INTERNAL);
        deflated_ = true;
        at_ = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), part_.bytes.size() - at_);
        std::memcpy(data, part_.bytes.data() + at_, n);
        at_ += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_FREE: return 0;
      default: break;
    }
    return fail(ZIP_ER_OPNOTSUPP);
  }

  const DeflatedEntry& part_;
  std::uint64_t size_;
  bool deflated_ = false;  // opened: libzip's stat before that must not know the compressed size
  std::size_t at_ = 0;
};

class Writer {
 public:
  explicit Writer(Target& target) {
    zip_error_init(&error_);
    zip_source_t* src =
        zip_source_function_create(&SourceFunction::callback, static_cast<SourceFunction*>(&target), &error_);
    if (src == nullptr) fail();
    zip_ = zip_open_from_source(src, ZIP_TRUNCATE, &error_);
    if (zip_ == nullptr) {
      zip_source_free(src);
      fail();
    }
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    if (zip_ != nullptr) zip_discard(zip_);
    zip_error_fini(&error_);
  }

  // `bytes` must stay alive until finish().
  void add(const std::string& name, std::string_view bytes, bool compress) {
    add(name, zip_source_buffer(zip_, bytes.data(), bytes.size(), 0), std::optional<bool>(compress));
  }

  // A part whose bytes the producer makes when libzip asks for them,
  // deflated already.
  void add(const std::string& name, DeflatedSource& entry) {
    add(name, zip_source_function(zip_, &SourceFunction::callback, static_cast<SourceFunction*>(&entry)), std::nullopt);
  }

  void finish() {
    zip_t* z = zip_;
    zip_ = nullptr;
    if (zip_close(z) < 0) {
      zip_error_set(&error_, zip_error_code_zip(zip_get_error(z)), zip_error_code_system(zip_get_error(z)));
      zip_discard(z);
      fail();
    }
  }

 private:
  static constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
  static constexpr zip_uint32_t kRegularFile = 0100644u << 16;

  // `compress`: deflate or store; none: the source's bytes are deflated
  // already.
  void add(const std::string& name, zip_source_t* src, std::optional<bool> compress) {
    if (src == nullptr) fail_archive();
    const zip_int64_t index = zip_file_add(zip_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      fail_archive();
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // Level 1: the text compresses to about a third already, several times
    // faster than the default level.
    if ((compress && zip_set_file_compression(zip_, i, *compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, *compress ? 1 : 0) < 0) ||
        zip_file_set_dostime(zip_, i, 0, kDosDate, 0) < 0 ||
        zip_file_set_external_attributes(zip_, i, 0, ZIP_OPSYS_UNIX, kRegularFile) < 0) {
      fail_archive();
    }
  }

  [[noreturn]] void fail() { throw ZipWriteError(zip_error_strerror(&error_)); }
  [[noreturn]] void fail_archive() { throw ZipWriteError(zip_strerror(zip_)); }

  zip_error_t error_;
  zip_t* zip_ = nullptr;
};

}  // namespace

struct EntryDeflater::State {
  Queue queue;
};

EntryDeflater::EntryDeflater() : state_(std::make_unique<State>()) {}
EntryDeflater::~EntryDeflater() = default;
void EntryDeflater::add(std::string bytes) { state_->queue.add(std::move(bytes)); }
const std::deque<DeflatedEntry>& EntryDeflater::finish() { return state_->queue.finish(); }

struct ZipWriter::State {
  explicit State(std::string* bytes) : target(bytes) {}
  explicit State(int fd) : target(fd) {}
  // In this order: libzip, discarding an archive, still calls its sources
  // and its target, so the writer goes first.
  Target target;
  std::deque<DeflatedSource> deflated;  // a deque: libzip holds pointers to them
  std::optional<Writer> writer;
};

ZipWriter::ZipWriter(std::string* bytes) : state_(std::make_unique<State>(bytes)) {
  state_->writer.emplace(state_->target);
}

ZipWriter::ZipWriter(int fd) : state_(std::make_unique<State>(fd)) { state_->writer.emplace(state_->target); }

ZipWriter::~ZipWriter() = default;

void ZipWriter::add(const std::string& name, std::string_view bytes, bool deflate) {
  state_->writer->add(name, bytes, deflate);
}

void ZipWriter::add(const std::string& name, const DeflatedEntry& entry, std::uint64_t size) {
  state_->writer->add(name, state_->deflated.emplace_back(entry, size));
}

void ZipWriter::finish() { state_->writer->finish(); }

}  // namespace kirune::io
