// Batch mode: one output file per text into a folder, converted by a pool of
// workers. Each worker owns one Parser, one input file and one decoded text
// at a time, so memory is bounded by the workers whatever the batch's size.
// Workers take the next file from a shared atomic index; the main thread
// draws the progress line while they run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "kirune/cli/inputs.h"
#include "kirune/cli/run.h"
#include "kirune/input.h"
#include "kirune/output.h"

namespace kirune::cli {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;


// ---------------------------------------------------------------------------

std::string clock_text(double seconds) {
  const long s = static_cast<long>(seconds);
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  }
  return buf;
}

// Whether `path` names the job's input, as it was when the job was found.
bool is_input(const std::string& path, const Job& job) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == job.device && st.st_ino == job.inode;
}

class Batch {
 public:
  Batch(const Request& request, fs::path dir, std::vector<Job> jobs, std::size_t workers, bool progress)
      : request_(request),
        dir_(std::move(dir)),
        jobs_(std::move(jobs)),
        workers_(workers),
        progress_(progress) {
    for (const Job& job : jobs_) total_bytes_ += job.size;
  }

  // Claims each job's first output name; a job whose name an earlier job
  // already has is refused here, so which one wins does not depend on timing.
  void claim_outputs() {
    std::vector<Job> kept;
    for (const Job& job : jobs_) {
      const std::string rel = job.out_base + std::string(request_.command->extension);
      const auto [it, fresh] = claims_.emplace(rel, job.path);
      if (fresh) {
        kept.push_back(job);
      } else {
        report(job.path, "same output " + (dir_ / rel).string() + " as " + it->second);
      }
    }
    jobs_ = std::move(kept);
  }

  void report(const std::string& label, const std::string& why) {
    failed_.fetch_add(1);
    std::lock_guard lock(mu_);
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
    std::fprintf(stderr, "kirune: %s: %s\n", label.c_str(), why.c_str());
  }

  // A warning about a text (an illustration not shown); the text still
  // converts.
  void warn(const std::string& label, std::string_view line) {
    warnings_.fetch_add(1);
    std::lock_guard lock(mu_);
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
    std::fprintf(stderr, "kirune: %s: warning: %.*s\n", label.c_str(), static_cast<int>(line.size()), line.data());
  }

  int run() {
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < std::min(workers_, jobs_.size()); ++w) {
      threads.emplace_back([this] { work(); });
    }
    {
      std::unique_lock lock(mu_);
      while (finished_jobs_ < jobs_.size()) {
        cv_.wait_for(lock, std::chrono::milliseconds(100));
        if (progress_ && finished_jobs_ < jobs_.size()) draw(start);
      }
    }
    for (std::thread& t : threads) t.join();
    if (drawn_) std::fputs("\r\033[K", stderr);
    const std::size_t converted = converted_.load(), failed = failed_.load();
    if (!request_.quiet) {
      const std::size_t warnings = warnings_.load();
      std::string tail;
      if (warnings > 0) tail = ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
      std::fprintf(stderr, "kirune: converted %zu of %zu texts, %zu failed%s\n", converted, converted + failed, failed,
                   tail.c_str());
    }
    return failed == 0 ? 0 : 1;
  }

 private:
  // The progress line, drawn with mu_ held.
  void draw(Clock::time_point start) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double bytes = static_cast<double>(done_bytes_.load());
    const double rate = elapsed > 0 ? bytes / elapsed : 0;
    std::string eta = "--";
    if (rate > 0) eta = clock_text((static_cast<double>(total_bytes_) - bytes) / rate);
    std::fprintf(stderr, "\r\033[Kkirune: %zu/%zu files, %.1f MB/s, %s elapsed, ETA %s", finished_jobs_,
                 jobs_.size(), rate / 1e6, clock_text(elapsed).c_str(), eta.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

  void work() {
    Parser parser;
    InputFile file;
    LoadedText text;
    while (true) {
      const std::size_t i = next_.fetch_add(1);
      if (i >= jobs_.size()) return;
      try {
        convert(jobs_[i], parser, file, text);
      } catch (const std::bad_alloc&) {
        report(jobs_[i].path, "out of memory");
      } catch (const std::exception& e) {
        report(jobs_[i].path, e.what());
      }
      done_bytes_.fetch_add(jobs_[i].size);
      std::lock_guard lock(mu_);
      ++finished_jobs_;
      if (finished_jobs_ == jobs_.size()) cv_.notify_all();
    }
  }

  void convert(const Job& job, Parser& parser, InputFile& file, LoadedText& text) {
    std::string why;
    if (!file.open(job.path, request_.member, why)) return report(job.path, why);
    const std::string_view extension = request_.command->extension;
    for (std::size_t t = 0; t < file.text_count(); ++t) {
      if (!file.load(t, request_.encoding, text, why, request_.replace_invalid)) {
        report(text.label, why);
        continue;
      }
      std::string rel = job.out_base + std::string(extension);
      if (file.text_count() > 1) {
        const std::optional<std::string> inner = join_relative("", text.member);
        if (!inner) {
          report(text.label, "the member's name is no path under the output folder");
          continue;
        }
        rel = job.out_base + "/" + std::string(without_txt(*inner)) + std::string(extension);
        if (!claim(rel, text.label)) continue;
      }
      // The fragment is written while the text is parsed. A text is refused
      // only for its length (it decoded to valid UTF-8), so a text that
      // cannot reach the limit goes that way; any other is parsed first, so
      // that a refused one leaves no output behind.
      if (writes_while_parsing(request_) && text.utf8.size() <= max_text_length / 2) {
        if (!text.replaced.empty()) warn(text.label, replacement_warning(text));
        write(job, text, dir_ / rel, [&](AtomicFile& out) { parser.html(text.utf8, request_.parse_options, out); });
        continue;
      }
      const Document* doc = nullptr;
      try {
        doc = &parser.parse_in_place(text.utf8, request_.parse_options);
      } catch (const Error& e) {
        report(text.label, e.what());
        continue;
      }
      const std::unique_ptr<ImageSource> images = illustrations(job.path, file.archive(), text.member);
      const TextInfo info{text.name, images.get(), job.modified,
                          [&](std::string_view line) { warn(text.label, line); }};
      if (!text.replaced.empty()) info.warn(replacement_warning(text));
      write(job, text, dir_ / rel, [&](AtomicFile& out) { render_output(request_, *doc, info, out); });
    }
  }

  bool claim(const std::string& rel, const std::string& label) {
    std::lock_guard lock(claims_mu_);
    const auto [it, fresh] = claims_.emplace(rel, label);
    if (!fresh) {
      report(label, "same output " + (dir_ / rel).string() + " as " + it->second);
      return false;
    }
    return true;
  }

  // Makes the output folder `dir` once per batch: a folder made or found
  // before is not looked at again, and one whose parent is there takes one
  // mkdir.
  std::error_code make_folder(const fs::path& dir) {
    std::string key = dir.string();
    {
      std::lock_guard lock(folders_mu_);
      if (folders_.contains(key)) return {};
    }
    std::error_code ec;
    if (::mkdir(key.c_str(), 0777) != 0 && errno != EEXIST) fs::create_directories(dir, ec);
    if (ec) return ec;
    std::lock_guard lock(folders_mu_);
    folders_.insert(std::move(key));
    return {};
  }

  template <class Render>
  void write(const Job& job, const LoadedText& text, const fs::path& dest, Render render) {
    if (const std::error_code ec = make_folder(dest.parent_path())) {
      return report(text.label, "cannot write " + dest.string() + ": " + ec.message());
    }
    AtomicFile out(dest);
    if (!out.ok()) return report(text.label, "cannot write " + dest.string() + ": " + out.error());
    try {
      render(out);
    } catch (const Error& e) {
      return report(text.label, e.what());
    }
    const bool replaces_input = is_input(dest.string(), job);
    const bool committed = !replaces_input && out.commit();
    if (replaces_input) return report(text.label, "output " + dest.string() + " would replace the input");
    if (!committed) return report(text.label, "cannot write " + dest.string() + ": " + out.error());
    converted_.fetch_add(1);
  }

  const Request& request_;
  const fs::path dir_;
  std::vector<Job> jobs_;
  const std::size_t workers_;
  const bool progress_;
  std::uint64_t total_bytes_ = 0;

  std::atomic<std::size_t> next_{0};
  std::atomic<std::uint64_t> done_bytes_{0};
  std::atomic<std::size_t> converted_{0};
  std::atomic<std::size_t> failed_{0};
  std::atomic<std::size_t> warnings_{0};  // lines about texts that converted

  std::mutex mu_;  // stderr, the progress line and finished_jobs_
  std::condition_variable cv_;
  std::size_t finished_jobs_ = 0;
  bool drawn_ = false;

  std::mutex folders_mu_;
  std::unordered_set<std::string> folders_;  // output folders made or found

  std::mutex claims_mu_;
  std::unordered_map<std::string, std::string> claims_;  // output path under DIR -> what wrote it
};

}  // namespace

int run_batch(const Request& request) {
  const fs::path dir = *request.output_dir;
  for (const std::string& input : request.inputs) {
    if (input == "-") return fail("standard input (-) cannot be converted with -o; name files or folders");
  }
  if (request.inputs.empty()) return fail("-o needs at least one input file or folder");

  // The folder is made and tried once, before any work: a folder that cannot
  // be written is one usage error, not one failure per text.
  std::error_code ec;
  // "file/" is looked at as "file", which stat would refuse as no folder.
  const fs::path named = dir.has_filename() ? dir : dir.parent_path();
  if (fs::exists(named, ec) && !fs::is_directory(named, ec)) {
    return fail(dir.string() + ": cannot create: " + std::strerror(ENOTDIR));
  }
  fs::create_directories(dir, ec);
  if (ec) return fail(dir.string() + ": cannot create: " + ec.message());
  if (!fs::is_directory(dir, ec)) return fail(dir.string() + ": cannot create: " + std::strerror(ENOTDIR));
  output_file_mode();  // reads the umask before any thread runs
  {
    AtomicFile probe(dir / "kirune-probe");
    if (!probe.ok()) return fail(dir.string() + ": cannot write: " + probe.error());
  }
  struct stat st;
  std::pair<dev_t, ino_t> skip{0, 0};
  if (::stat(dir.c_str(), &st) == 0) skip = {st.st_dev, st.st_ino};

  std::vector<Job> jobs;
  std::vector<Refusal> refusals;
  expand_inputs(request.inputs, skip, jobs, refusals);

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = request.workers > 0 ? request.workers : cores;
  const bool progress = !request.quiet && ::isatty(STDERR_FILENO) == 1;
  Batch batch(request, dir, std::move(jobs), workers, progress);
  for (const Refusal& r : refusals) batch.report(r.path, r.why);
  batch.claim_outputs();
  return batch.run();
}

}  // namespace kirune::cli
