// The kirune command: reads notation files (or stdin) and writes one output
// of each parse to stdout, exactly as the library returns it.
//
//   kirune html [--standalone [--vertical] [--title T]] [FILE ...]
//   kirune serialize|diagnostics|nodes|pairs [FILE ...]
//
// Exit status 0; 2 for unusable arguments or a file that cannot be read, is
// not valid UTF-8 or is too long, with one line on stderr naming the file and
// nothing on stdout.
#include <CLI/CLI.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/kirune.h"

namespace {

constexpr std::string_view kUsage =
    "usage: kirune html|serialize|diagnostics|nodes|pairs [FILE ...]; "
    "kirune html --standalone [--vertical] [--title T] [FILE ...]";

int fail(std::string_view line) {
  std::fprintf(stderr, "kirune: %.*s\n", static_cast<int>(line.size()), line.data());
  return 2;
}

int usage_error(std::string_view why) { return fail(std::string(kUsage) + " (" + std::string(why) + ")"); }

// Reads a whole file into `data`; false with the reason in `why`.
bool read_file(const std::string& path, std::string& data, std::string& why) {
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  data.clear();
  std::array<char, 1 << 16> buf;
  while (true) {
    const std::size_t got = std::fread(buf.data(), 1, buf.size(), f);
    data.append(buf.data(), got);
    if (got < buf.size()) break;
  }
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  if (f != stdin) std::fclose(f);
  if (failed) {
    why = std::strerror(err);
    return false;
  }
  return true;
}

class StdoutSink final : public kirune::Sink {
 public:
  void write(std::string_view bytes) override { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }
};

struct Command {
  std::string_view name;
  kirune::Format format;
  std::string_view help;
};

constexpr std::array<Command, 5> kCommands = {{
    {"html", kirune::Format::html, "the HTML fragment, or a complete page with --standalone"},
    {"serialize", kirune::Format::notation, "the text re-emitted in canonical notation"},
    {"diagnostics", kirune::Format::diagnostics_json, "the diagnostics as JSON"},
    {"nodes", kirune::Format::nodes_json, "the constructs and their spans as JSON"},
    {"pairs", kirune::Format::pairs_json, "the matched bracket pairs as JSON"},
}};

struct Request {
  const Command* command = nullptr;
  std::vector<std::string> files;
  bool standalone = false;
  bool vertical = false;
  bool lenient = false;
  bool strict = false;
  std::optional<std::string> title;
};

std::string shown_name(const std::string& path) { return path == "-" ? "<stdin>" : path; }

std::string page_title(const Request& r, const std::string& path) {
  if (r.title) return *r.title;
  return path == "-" ? "kirune" : path.substr(path.find_last_of('/') + 1);
}

// The parse's one-line error for `path`.
std::string parse_error(const std::string& path, const kirune::Error& e) {
  if (e.code() == kirune::ErrorCode::invalid_utf8) return shown_name(path) + ": not valid UTF-8";
  return shown_name(path) + ": " + e.what();
}

int run(const Request& r) {
  std::vector<std::string> paths = r.files;
  if (paths.empty()) paths.emplace_back("-");

  // Every file is read and checked before anything is written, so a bad
  // file never leaves half the output behind.
  std::vector<std::string> sources(paths.size());
  bool may_exceed_cap = false;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string why;
    if (!read_file(paths[i], sources[i], why)) return fail(shown_name(paths[i]) + ": cannot read: " + why);
    // Sanitizing adds at most one byte per line, so only a source over half
    // the cap can come out over it.
    may_exceed_cap = may_exceed_cap || sources[i].size() > kirune::max_text_length / 2;
  }
  kirune::Parser parser;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (kirune::valid_utf8_length(sources[i]) != sources[i].size()) {
      return fail(shown_name(paths[i]) + ": not valid UTF-8");
    }
  }
  // Only a source large enough to reach the cap needs a parse up front.
  if (may_exceed_cap && paths.size() > 1) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      try {
        parser.parse(sources[i]);
      } catch (const kirune::Error& e) {
        return fail(parse_error(paths[i], e));
      }
    }
  }
  // Pages meant for reading default to lenient; data outputs to strict.
  const bool lenient = r.lenient || (r.standalone && !r.strict);
  const kirune::ParseOptions options = lenient ? kirune::ParseOptions::lenient() : kirune::ParseOptions::strict();
  StdoutSink out;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    try {
      const kirune::Document& doc = parser.parse(sources[i], options);
      if (r.standalone) {
        doc.page({page_title(r, paths[i]), r.vertical}, out);
      } else {
        doc.render(r.command->format, out);
      }
    } catch (const kirune::Error& e) {
      return fail(parse_error(paths[i], e));
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The command word is checked first so that a mistyped one gets the short
  // usage line rather than the full help.
  if (argc < 2) return fail(kUsage);
  const std::string_view first = argv[1];
  const bool is_flag = first.starts_with("-");
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    if (c.name == first) command = &c;
  }
  if (command == nullptr && !is_flag) return usage_error("unknown command '" + std::string(first) + "'");

  CLI::App app{"kirune: parse Japanese e-texts in Kirune notation and render them.", "kirune"};
  app.set_version_flag("--version", std::string(kirune::version()));
  app.require_subcommand(1);
  app.footer("Each FILE (or standard input when none is named) is parsed and its output written to standard "
             "output. Exit status 0; 2 for unusable arguments or an unusable file.");

  Request request;
  for (const Command& c : kCommands) {
    CLI::App* sub = app.add_subcommand(std::string(c.name), std::string(c.help));
    sub->add_option("FILE", request.files, "input files; - or none for standard input");
    if (c.format == kirune::Format::html) {
      sub->add_flag("--standalone", request.standalone, "a complete HTML page with the stylesheet inline");
      sub->add_flag("--vertical", request.vertical, "vertical Japanese layout (with --standalone)");
      sub->add_option("--title", request.title, "the page title (with --standalone; default: the file name)");
    }
    sub->add_flag("--lenient", request.lenient,
                  "lenient reading: markup inside quotations, unclosed openers as text, ruby over gaiji "
                  "(the default for pages meant for reading: html --standalone)");
    sub->add_flag("--strict", request.strict, "strict reading, exactly by the grammar (the default otherwise)");
    sub->callback([&request, &c] { request.command = &c; });
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ExtrasError&) {
    // The first unexpected argument that looks like an option names the fault.
    for (int i = 2; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "--") break;
      if (!arg.starts_with("--")) continue;
      if (arg == "--standalone" || arg == "--vertical" || arg == "--title") {
        return usage_error(std::string(arg) + " is for html only");
      }
      return usage_error("unknown option '" + std::string(arg) + "'");
    }
    return fail(kUsage);
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }
  if (request.command == nullptr) return fail(kUsage);
  if ((request.vertical || request.title) && !request.standalone) {
    return usage_error("--vertical and --title need --standalone");
  }
  if (request.lenient && request.strict) return usage_error("--lenient and --strict exclude each other");
  return run(request);
}
