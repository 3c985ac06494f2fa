// The kirune command: reads notation files (or stdin) and writes one view of
// each parse to stdout, exactly as the library returns it.
//
//   kirune html [--standalone [--vertical] [--title T]] [FILE ...]
//   kirune serialize|diagnostics|nodes|pairs [FILE ...]
//
// Exit status 0; 2 for unusable arguments or a file that cannot be read or is
// not valid UTF-8, with one line on stderr naming the file.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/parse/parser.h"
#include "kirune/render/html.h"
#include "kirune/render/notation.h"
#include "kirune/render/standalone.h"
#include "kirune/scan/utf8.h"
#include "kirune/json/views.h"

namespace {

constexpr std::string_view kUsage =
    "usage: kirune html|serialize|diagnostics|nodes|pairs [FILE ...]; "
    "kirune html --standalone [--vertical] [--title T] [FILE ...]";

struct PageOptions {
  bool standalone = false;
  bool vertical = false;
  std::optional<std::string> title;
};

enum class Command { Html, Serialize, Diagnostics, Nodes, Pairs };

std::optional<Command> parse_command(std::string_view name) {
  if (name == "html") return Command::Html;
  if (name == "serialize") return Command::Serialize;
  if (name == "diagnostics") return Command::Diagnostics;
  if (name == "nodes") return Command::Nodes;
  if (name == "pairs") return Command::Pairs;
  return std::nullopt;
}

// Reads a whole file; nullopt with errno-based text in `why` on failure.
std::optional<std::string> read_file(const std::string& path, std::string& why) {
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::string data;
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
    return std::nullopt;
  }
  return data;
}

std::string run(Command command, std::string_view source, const PageOptions& page, std::string_view name) {
  // The arena's first chunk is four bytes per source byte, as for a document.
  std::pmr::monotonic_buffer_resource arena(std::max<std::size_t>(source.size() * 4, 64));
  const kirune::parse::ParsedDocument doc = kirune::parse::run_pipeline({source, &arena});
  switch (command) {
    case Command::Html: {
      std::string html = kirune::render::render_html(doc);
      if (!page.standalone) return html;
      return kirune::render::standalone_page(html, page.title ? std::string_view(*page.title) : name, page.vertical);
    }
    case Command::Serialize: return kirune::render::serialize(doc);
    case Command::Diagnostics: return kirune::json::serialize_diagnostics(doc.diagnostics);
    case Command::Nodes: return kirune::json::serialize_nodes(doc.source_nodes);
    case Command::Pairs: return kirune::json::serialize_pairs(doc.pair_links);
  }
  return {};
}

int fail(std::string_view line) {
  std::fprintf(stderr, "kirune: %.*s\n", static_cast<int>(line.size()), line.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail(kUsage);
  const auto command = parse_command(argv[1]);
  if (!command) return fail(std::string(kUsage) + " (unknown command '" + argv[1] + "')");

  PageOptions page;
  int first = 2;
  for (; first < argc; ++first) {
    const std::string_view arg = argv[first];
    if (arg == "--") {
      ++first;
      break;
    }
    if (!arg.starts_with("--")) break;
    if (*command != Command::Html) return fail(std::string(kUsage) + " (" + std::string(arg) + " is for html only)");
    if (arg == "--standalone") {
      page.standalone = true;
    } else if (arg == "--vertical") {
      page.vertical = true;
    } else if (arg == "--title" && first + 1 < argc) {
      page.title = argv[++first];
    } else {
      return fail(std::string(kUsage) + " (unknown option '" + std::string(arg) + "')");
    }
  }
  if ((page.vertical || page.title) && !page.standalone) {
    return fail(std::string(kUsage) + " (--vertical and --title need --standalone)");
  }

  std::vector<std::string> paths(argv + first, argv + argc);
  if (paths.empty()) paths.emplace_back("-");

  // Every file is read and checked before anything is written, so a bad file
  // never leaves half the output behind.
  std::vector<std::string> sources;
  sources.reserve(paths.size());
  for (const std::string& path : paths) {
    const std::string shown = path == "-" ? "<stdin>" : path;
    std::string why;
    std::optional<std::string> data = read_file(path, why);
    if (!data) return fail(shown + ": cannot read: " + why);
    if (!kirune::scan::is_valid_utf8(*data)) return fail(shown + ": not valid UTF-8");
    sources.push_back(std::move(*data));
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string& path = paths[i];
    const std::string name = path == "-" ? "kirune" : path.substr(path.find_last_of('/') + 1);
    const std::string out = run(*command, sources[i], page, name);
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 2;
}
