// `kirune check`: the findings of each text at the line and column of the
// file, one line each (FILE:LINE:COLUMN: severity: message) or as JSON
// records, in file order, then a summary of the counts (with JSON, on
// standard error). Errors and warnings are shown unless --min-severity
// says otherwise; lenient_only notes, which say what only the lenient
// reading reads, come only with a strict check, and a lenient check's own
// notes (blocks that replaced an open block) only with a lenient one. Folders stand for the texts under them;
// files are checked in parallel (-j) and reported in order.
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

#include <nlohmann/json.hpp>

#include "kirune/cli/inputs.h"
#include "kirune/cli/run.h"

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

// One finding as a compact JSON record, appended to `out`: its keys in this
// order, strings in UTF-8 as they are (control characters, quote and
// backslash escaped). Bytes that are not UTF-8, as in a file's name, are
// written as U+FFFD, so the document stays JSON.
void json_record(const std::string& file, const Finding& f, std::string& out) {
  const nlohmann::ordered_json record = {
      {"file", file},
      {"line", f.start.line},
      {"column", f.start.column},
      {"end_line", f.end.line},
      {"end_column", f.end.column},
      {"severity", std::string(severity_name(f.severity))},
      {"kind", std::string(f.kind_name())},
      {"message", f.message},
  };
  out += record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string plural(std::uint64_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// "1 error, 2 warnings", and the notes when there are any.
std::string counted(const Counts& c) {
  std::string out = plural(c.errors, "error") + ", " + plural(c.warnings, "warning");
  if (c.notes > 0) out += ", " + plural(c.notes, "note");
  return out;
}

// Where the checking of one input file goes, in order: each finding with
// the name of its text, and the reason for each text that could not be
// checked.
struct FileOutput {
  std::function<void(const std::string& name, const Finding& finding)> finding;
  std::function<void(std::string why)> failure;
  std::atomic<std::size_t>* texts;  // counts the texts checked
};

Finding invalid_sequence(const InputPlace& p) {
  Finding f;
  f.severity = FindingSeverity::error;
  f.kind = FindingKind::invalid_encoding;
  f.message = "invalid byte sequence (byte offset " + std::to_string(p.offset) + ")";
  f.start = Position{p.line, p.column};
  f.end = Position{p.line, p.column + 1};
  return f;
}

bool before(const InputPlace& p, const Position& at) {
  return p.line != at.line ? p.line < at.line : p.column <= at.column;
}

bool earlier(const Position& p, const Position& at) {
  return p.line != at.line ? p.line < at.line : p.column < at.column;
}

// The notes of a strict reading: what the lenient reading reads that the
// strict one leaves as text, from a lenient parse of the same text.
std::vector<Finding> lenient_notes(const LoadedText& text, const Request& r, Parser& parser) {
  std::vector<Finding> notes;
  parser.parse_in_place(text.utf8, ParseOptions::lenient()).findings([&](const Finding& f) {
    if (f.severity == FindingSeverity::note && f.kind == FindingKind::lenient_only) notes.push_back(f);
  }, FindingsOptions{r.keep_notes});
  return notes;
}

void check_texts(const std::string& path, const Request& r, Parser& parser, const FileOutput& out) {
  InputFile file;
  std::string why;
  if (!file.open(path, r.member, why)) {
    out.failure((path == "-" ? "<stdin>" : path) + ": " + why);
    return;
  }
  // Notes describe the strict reading, so only a strict check shows them.
  const bool notes = r.strict && r.min_severity == FindingSeverity::note;
  LoadedText text;
  for (std::size_t i = 0; i < file.text_count(); ++i) {
    // Invalid sequences are findings of their own, and the rest of the text
    // is checked all the same.
    if (!file.load(i, r.encoding, text, why, true)) {
      out.failure(text.label + ": " + why);
      continue;
    }
    out.texts->fetch_add(1);
    // A member is named as archive/member: one token an editor can show.
    const std::string name = text.member.empty() ? text.label : path + "/" + text.member;
    try {
      const std::vector<Finding> lenient = notes ? lenient_notes(text, r, parser) : std::vector<Finding>();
      const Document& doc = parser.parse_in_place(text.utf8, r.parse_options);
      // The invalid sequences and the notes go in among the findings by
      // their place.
      std::size_t next = 0, next_note = 0;
      const auto up_to = [&](const Position& at) {
        for (; next < text.replaced.size() && before(text.replaced[next], at); ++next) {
          out.finding(name, invalid_sequence(text.replaced[next]));
        }
        for (; next_note < lenient.size() && earlier(lenient[next_note].start, at); ++next_note) {
          out.finding(name, lenient[next_note]);
        }
      };
      doc.findings([&](const Finding& f) {
        // A lenient check reads what the lenient_only notes describe, so it
        // has none of them; its own notes (replaced blocks) it shows.
        if (f.severity < r.min_severity || (!r.strict && f.kind == FindingKind::lenient_only)) return;
        up_to(f.start);
        out.finding(name, f);
      }, FindingsOptions{r.keep_notes});
      up_to(Position{~0u, ~0u});
    } catch (const Error& e) {
      out.failure(text.label + ": " + e.what());
    }
  }
}

void check_file(const std::string& path, const Request& r, Parser& parser, const FileOutput& out) {
  try {
    check_texts(path, r, parser, out);
  } catch (const std::bad_alloc&) {
    out.failure((path == "-" ? "<stdin>" : path) + ": out of memory");
  }
}

// The output of one file, held until the files before it are written.
struct FileResult {
  std::vector<std::pair<std::string, Finding>> findings;
  std::vector<std::string> failures;
};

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

  std::size_t texts() const { return texts_.load(); }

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
      const FileOutput out{[&](const std::string& name, const Finding& f) { result.findings.emplace_back(name, f); },
                           [&](std::string why) { result.failures.push_back(std::move(why)); }, &texts_};
      check_file(paths_[i], r_, parser, out);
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
  std::atomic<std::size_t> texts_{0};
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
  // JSON: one envelope, {"schema_version":1,"data":[records]}, and a line
  // feed; its opening goes out with the first record.
  constexpr std::string_view json_opening = "{\"schema_version\":1,\"data\":[";
  std::string line;
  bool first_record = true;
  StandardOutput out;
  std::vector<std::pair<std::string, Counts>> per_text;  // in the order the texts come
  const auto finding = [&](const std::string& name, const Finding& f) {
    if (per_text.empty() || per_text.back().first != name) per_text.emplace_back(name, Counts{});
    for (Counts* c : {&counts, &per_text.back().second}) {
      switch (f.severity) {
        case FindingSeverity::error: ++c->errors; break;
        case FindingSeverity::warning: ++c->warnings; break;
        case FindingSeverity::note: ++c->notes; break;
      }
    }
    if (as_json) {
      line.clear();
      line += first_record ? json_opening : std::string_view(",");
      first_record = false;
      json_record(name, f, line);
      out.write(line);
    } else {
      text_line(name, f, line);
      out.write(line);
    }
  };
  const auto failure = [&](std::string why) {
    out.flush();  // a failure's line follows the findings before it
    fail(why);
    unusable = true;
  };
  // Findings are written as they are found: one file at a time by one
  // worker, or by several, each file's when those before it are written.
  std::atomic<std::size_t> texts{0};
  const FileOutput direct{finding, failure, &texts};

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>(r.workers > 0 ? r.workers : cores, paths.size());
  if (workers <= 1) {
    Parser parser;
    for (const std::string& path : paths) check_file(path, r, parser, direct);
  } else {
    CheckPool pool(r, paths, workers);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      FileResult& result = pool.get(i);
      for (std::string& why : result.failures) failure(std::move(why));
      for (const auto& [name, f] : result.findings) finding(name, f);
      result = FileResult{};
    }
    texts = pool.texts();
  }

  if (as_json) {
    if (first_record) out.write(json_opening);
    out.write("]}\n");
  }
  if (!out.flush()) {
    fail("standard output: cannot write: " + out.error());
    unusable = true;
  }
  // The summary goes where the findings go, after them; JSON keeps standard
  // output for its one document.
  if (counts.errors + counts.warnings + counts.notes > 0) {
    std::string summary;
    if (paths.size() > 1 || per_text.size() > 1) {
      for (const auto& [name, c] : per_text) summary += name + ": " + counted(c) + "\n";
      summary += counted(counts) + " in " + std::to_string(per_text.size()) + " of " + plural(texts.load(), "file") +
                 "\n";
    } else {
      summary = counted(counts) + "\n";
    }
    if (as_json) {
      std::fputs(summary.c_str(), stderr);
    } else {
      out.write(summary);
      if (!out.flush()) {
        fail("standard output: cannot write: " + out.error());
        unusable = true;
      }
    }
  }
  if (unusable) return 2;
  if (counts.errors > 0 || (r.werror && counts.warnings > 0)) return 1;
  return 0;
}

}  // namespace kirune::cli
