// `kirune check`: the findings of each text at the line and column of the
// file, one line each (FILE:LINE:COLUMN: severity: message) or as JSON
// records, in file order; a summary on standard error. Folders stand for
// the texts under them; files are checked in parallel (-j) and reported in
// order.
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "kirune/cli/inputs.h"
#include "kirune/cli/run.h"
#include "kirune/json/views.h"

namespace kirune::cli {
namespace {

struct Counts {
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t notes = 0;
};

void text_line(const std::string& file, const Finding& f, std::string& out) {
  out.clear();
  out += file;
  out += ':';
  out += std::to_string(f.start.line);
  out += ':';
  out += std::to_string(f.start.column);
  out += ": ";
  out += severity_name(f.severity);
  out += ": ";
  out += f.message;
  out += '\n';
}

void json_record(json::JsonWriter& w, const std::string& file, const Finding& f) {
  w.begin_record();
  w.key("file");
  w.string(file);
  w.key("line");
  w.number(f.start.line);
  w.key("column");
  w.number(f.start.column);
  w.key("end_line");
  w.number(f.end.line);
  w.key("end_column");
  w.number(f.end.column);
  w.key("severity");
  w.string(severity_name(f.severity));
  w.key("kind");
  w.string(f.kind);
  w.key("message");
  w.string(f.message);
  w.end_record();
}

std::string plural(std::uint64_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// The findings of one input file (a text, or each text of an archive), and
// the reasons its texts could not be checked.
struct FileResult {
  struct Text {
    std::string name;
    std::vector<Finding> findings;
  };
  std::vector<Text> texts;
  std::vector<std::string> failures;
};

void check_texts(const std::string& path, const Request& r, Parser& parser, FileResult& out) {
  InputFile file;
  std::string why;
  if (!file.open(path, r.member, why)) {
    out.failures.push_back((path == "-" ? "<stdin>" : path) + ": " + why);
    return;
  }
  LoadedText text;
  for (std::size_t i = 0; i < file.text_count(); ++i) {
    // Invalid sequences are findings of their own, and the rest of the text
    // is checked all the same.
    if (!file.load(i, r.encoding, text, why, true)) {
      out.failures.push_back(text.label + ": " + why);
      continue;
    }
    // A member is named as archive/member: one token an editor can show.
    std::string name = text.member.empty() ? text.label : path + "/" + text.member;
    try {
      std::vector<Finding> findings = parser.parse_in_place(text.utf8, r.parse_options).findings();
      if (!text.replaced.empty()) {
        std::vector<Finding> invalid;
        for (const io::Place& p : text.replaced) {
          Finding f;
          f.severity = FindingSeverity::error;
          f.kind = "invalid_encoding";
          f.message = "invalid byte sequence (byte offset " + std::to_string(p.offset) + ")";
          f.start = Position{p.line, p.column};
          f.end = Position{p.line, p.column + 1};
          invalid.push_back(std::move(f));
        }
        std::vector<Finding> merged;
        merged.reserve(findings.size() + invalid.size());
        std::merge(std::make_move_iterator(invalid.begin()), std::make_move_iterator(invalid.end()),
                   std::make_move_iterator(findings.begin()), std::make_move_iterator(findings.end()),
                   std::back_inserter(merged), [](const Finding& a, const Finding& b) {
                     return a.start.line != b.start.line ? a.start.line < b.start.line : a.start.column < b.start.column;
                   });
        findings = std::move(merged);
      }
      out.texts.push_back({std::move(name), std::move(findings)});
    } catch (const Error& e) {
      out.failures.push_back(text.label + ": " + e.what());
    }
  }
}

void check_file(const std::string& path, const Request& r, Parser& parser, FileResult& out) {
  try {
    check_texts(path, r, parser, out);
  } catch (const std::bad_alloc&) {
    out.failures.push_back((path == "-" ? "<stdin>" : path) + ": out of memory");
  }
}

// Files are checked by a pool of workers, each with its own parser; their
// results are printed in the order of the files, each as soon as it and all
// before it are done.
class CheckPool {
 public:
  CheckPool(const Request& r, const std::vector<std::string>& paths, std::size_t workers)
      : r_(r), paths_(paths), results_(paths.size()), ready_(paths.size(), false) {
    for (std::size_t w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
  }
  ~CheckPool() {
    for (std::thread& t : threads_) t.join();
  }

  // Waits for file i; its result may be consumed until the next call.
  FileResult& get(std::size_t i) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return static_cast<bool>(ready_[i]); });
    return results_[i];
  }

 private:
  void work() {
    Parser parser;
    while (true) {
      const std::size_t i = next_.fetch_add(1);
      if (i >= paths_.size()) return;
      FileResult result;
      check_file(paths_[i], r_, parser, result);
      std::lock_guard lock(mu_);
      results_[i] = std::move(result);
      ready_[i] = true;
      cv_.notify_all();
    }
  }

  const Request& r_;
  const std::vector<std::string>& paths_;
  std::vector<FileResult> results_;
  std::vector<char> ready_;
  std::atomic<std::size_t> next_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::thread> threads_;
};

}  // namespace

int run_check(const Request& r) {
  // Folders stand for the .txt and .zip files under them, in sorted order.
  std::vector<std::string> paths;
  bool unusable = false;
  if (r.inputs.empty()) paths.emplace_back("-");
  for (const std::string& input : r.inputs) {
    struct stat st;
    if (input == "-" || ::stat(input.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      paths.push_back(input);
      continue;
    }
    std::vector<Job> jobs;
    std::vector<Refusal> refusals;
    expand_inputs({input}, {0, 0}, jobs, refusals);
    for (const Refusal& refusal : refusals) {
      fail(refusal.path + ": " + refusal.why);
      unusable = true;
    }
    for (Job& job : jobs) paths.push_back(std::move(job.path));
  }

  const bool as_json = r.check_format == "json";
  Counts counts;
  json::JsonWriter writer;
  if (as_json) writer.begin_envelope();
  std::string line;
  io::StandardOutput out;
  const auto emit = [&](FileResult& result) {
    if (!result.failures.empty()) out.flush();  // a failure's line follows the findings before it
    for (const std::string& failure : result.failures) {
      fail(failure);
      unusable = true;
    }
    for (const FileResult::Text& text : result.texts) {
      for (const Finding& f : text.findings) {
        switch (f.severity) {
          case FindingSeverity::error: ++counts.errors; break;
          case FindingSeverity::warning: ++counts.warnings; break;
          case FindingSeverity::note: ++counts.notes; break;
        }
        if (as_json) {
          json_record(writer, text.name, f);
        } else {
          text_line(text.name, f, line);
          out.write(line);
        }
      }
    }
    result = FileResult{};
  };

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>(r.workers > 0 ? r.workers : cores, paths.size());
  if (workers <= 1) {
    Parser parser;
    for (const std::string& path : paths) {
      FileResult result;
      check_file(path, r, parser, result);
      emit(result);
    }
  } else {
    CheckPool pool(r, paths, workers);
    for (std::size_t i = 0; i < paths.size(); ++i) emit(pool.get(i));
  }

  if (as_json) {
    writer.end_envelope();
    out.write(writer.take());
    out.write("\n");
  }
  if (!out.flush()) {
    fail("standard output: cannot write: " + out.error());
    unusable = true;
  }
  if (counts.errors + counts.warnings + counts.notes > 0 && !r.quiet) {
    std::string summary = plural(counts.errors, "error") + ", " + plural(counts.warnings, "warning");
    if (counts.notes > 0) summary += ", " + plural(counts.notes, "note");
    std::fprintf(stderr, "%s\n", summary.c_str());
  }
  if (unusable) return 2;
  if (counts.errors > 0 || (r.werror && counts.warnings > 0)) return 1;
  return 0;
}

}  // namespace kirune::cli
