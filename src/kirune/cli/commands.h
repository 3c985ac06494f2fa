#pragma once
// The kirune command's subcommands, the options they share and what one
// request asks for. Adding a subcommand is one row of kCommands; adding an
// option every subcommand takes is one line of add_common_options.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/io/decode.h"
#include "kirune/kirune.h"

namespace CLI {
class App;
}

namespace kirune::cli {

struct Command {
  std::string_view name;
  Format format;
  std::string_view help;
  // The extension of each output written with -o DIR. Every extension is
  // distinct and none is a bare ".txt" of another command's input, so one
  // tree holds inputs and outputs of every command side by side.
  std::string_view extension;
};

inline constexpr std::array<Command, 5> kCommands = {{
    {"html", Format::html, "the HTML fragment, or a complete page with --standalone", ".html"},
    {"serialize", Format::notation, "the text re-emitted in canonical notation", ".kirune.txt"},
    {"diagnostics", Format::diagnostics_json, "the diagnostics as JSON", ".diagnostics.json"},
    {"nodes", Format::nodes_json, "the constructs and their spans as JSON", ".nodes.json"},
    {"pairs", Format::pairs_json, "the matched bracket pairs as JSON", ".pairs.json"},
}};

struct Request {
  const Command* command = nullptr;
  std::vector<std::string> inputs;  // files, .zip files, directories (with -o); "-" is standard input
  ParseOptions parse_options;  // resolved from the two flags below
  bool lenient = false;
  bool strict = false;

  // html
  bool standalone = false;
  bool vertical = false;
  std::optional<std::string> title;

  // every command
  std::string encoding_name = "auto";
  io::Encoding encoding = io::Encoding::automatic;
  std::optional<std::string> member;      // the one member of each zip to convert
  std::optional<std::string> output_dir;  // batch mode: one output per text into this folder
  unsigned workers = 0;                   // 0: one per core
  bool quiet = false;

  // check
  bool check = false;
  bool werror = false;
  std::string check_format = "text";
};

// Adds the options every subcommand takes (input encoding, zip member,
// batch output folder, workers, quiet) to `sub`, storing into `request`.
void add_common_options(CLI::App& sub, Request& request);

// Writes the output `request` asks for of `doc` to `out`. `name` is the
// text's file name, the page title unless --title gives one.
void render_output(const Request& request, const Document& doc, std::string_view name, Sink& out);

}  // namespace kirune::cli
