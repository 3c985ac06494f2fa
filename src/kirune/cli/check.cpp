// `kirune check`: the findings of each text at the line and column of the
// file, one line each (FILE:LINE:COLUMN: severity: message) or as JSON
// records, in file order; a summary on standard error.
#include <cstdio>
#include <string>

#include "kirune/parser_internals.h"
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

void write(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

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

}  // namespace

int run_check(const Request& r) {
  std::vector<std::string> paths = r.inputs;
  if (paths.empty()) paths.emplace_back("-");
  const bool as_json = r.check_format == "json";

  Parser parser;
  Counts counts;
  bool unusable = false;
  json::JsonWriter writer;
  if (as_json) writer.begin_envelope();
  std::string line;
  LoadedText text;
  for (const std::string& path : paths) {
    InputFile file;
    std::string why;
    if (!file.open(path, r.member, why)) {
      fail((path == "-" ? "<stdin>" : path) + ": " + why);
      unusable = true;
      continue;
    }
    for (std::size_t i = 0; i < file.text_count(); ++i) {
      if (!file.load(i, r.encoding, text, why)) {
        fail(text.label + ": " + why);
        unusable = true;
        continue;
      }
      // A member is named as archive/member: one token an editor can show.
      const std::string name = text.member.empty() ? text.label : path + "/" + text.member;
      std::vector<Finding> findings;
      try {
        findings = ParserInternals::parse_checked_utf8(parser, text.utf8, r.parse_options).findings();
      } catch (const Error& e) {
        fail(text.label + ": " + e.what());
        unusable = true;
        continue;
      }
      for (const Finding& f : findings) {
        switch (f.severity) {
          case FindingSeverity::error: ++counts.errors; break;
          case FindingSeverity::warning: ++counts.warnings; break;
          case FindingSeverity::note: ++counts.notes; break;
        }
        if (as_json) {
          json_record(writer, name, f);
        } else {
          text_line(name, f, line);
          write(line);
        }
      }
    }
  }
  if (as_json) {
    writer.end_envelope();
    const std::string out = writer.take();
    write(out);
    write("\n");
  }
  if (std::fflush(stdout) != 0) unusable = true;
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
