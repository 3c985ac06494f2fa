#pragma once
// The kirune command's subcommands, the options they share and what one
// request asks for. Adding a subcommand is one row of kCommands; adding an
// option every subcommand takes is one line of add_common_options.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/input.h"
#include "kirune/output.h"
#include "kirune/kirune.h"

namespace CLI {
class App;
}

namespace kirune::cli {

// What a subcommand writes: one of the document's formats, plain text, or
// a book.
enum class Output : std::uint8_t { html, notation, diagnostics_json, nodes_json, pairs_json, text, epub };

struct Command {
  std::string_view name;
  Output output;
  std::string_view help;
  // The extension of each output written with -o DIR. Every extension is
  // distinct and none is a bare ".txt" of another command's input, so one
  // tree holds inputs and outputs of every command side by side.
  std::string_view extension;
};

inline constexpr std::array<Command, 7> kCommands = {{
    {"html", Output::html, "the HTML fragment, or a complete page with --standalone", ".html"},
    {"serialize", Output::notation, "the text re-emitted in canonical notation", ".kirune.txt"},
    {"diagnostics", Output::diagnostics_json, "the diagnostics as JSON", ".diagnostics.json"},
    {"nodes", Output::nodes_json, "the constructs and their spans as JSON", ".nodes.json"},
    {"pairs", Output::pairs_json, "the matched bracket pairs as JSON", ".pairs.json"},
    {"text", Output::text, "plain text: the words, one line per line of the source", ".plain.txt"},
    {"epub", Output::epub,
     "an EPUB 3 book of each text: <name>.epub in the current folder, -o OUT.epub, or one per text with -o DIR",
     ".epub"},
}};

struct Request {
  const Command* command = nullptr;
  std::vector<std::string> inputs;  // files, .zip files, directories (with -o); "-" is standard input
  ParseOptions parse_options;  // resolved from the two flags below: lenient unless --strict
  bool lenient = false;
  bool strict = false;

  // html
  bool standalone = false;
  std::optional<std::string> title;  // also epub

  // html --standalone and epub: the layout, horizontal for a page and
  // vertical for a book unless one of these says
  bool vertical = false;
  bool horizontal = false;

  // html --standalone and epub
  std::optional<std::string> author;
  bool keep_notes = false;

  // text
  std::string ruby = "base";
  bool body_only = false;


  // every command
  std::string encoding_name = "auto";
  Encoding encoding = Encoding::automatic;
  std::optional<std::string> member;      // the one member of each zip to convert
  std::optional<std::string> output_dir;   // batch mode: one output per text into this folder
  std::optional<std::string> output_file;  // -o FILE: the one output's file
  bool books_to_stdout = false;            // epub without -o, standard output not a terminal
  unsigned workers = 0;                   // 0: one per core
  bool quiet = false;
  bool replace_invalid = false;           // invalid byte sequences become U+FFFD

  // lsp
  bool lsp = false;
  bool lsp_stdio = false;  // --stdio, which changes nothing

  // check
  bool check = false;
  bool werror = false;
  std::string check_format = "text";
  FindingSeverity min_severity = FindingSeverity::warning;  // the least severity shown
  std::string min_severity_name;                            // --min-severity as given
  bool notes = false;                                       // --notes
};

// Decides what -o names: with one input (a text file or standard input), or
// one archive and a name ending in the output's extension, the output's
// file (moved to output_file); with several inputs, a folder or an archive,
// a trailing slash or an existing folder, the batch's folder. False with a
// reason when it names one file for several texts.
bool resolve_output(Request& request, std::string& why);

// Whether `request` runs the subcommand that writes `output`.
bool is(const Request& request, Output output);

// Adds the options every subcommand takes (input encoding, zip member,
// workers, reading mode) to `sub`, storing into `request`; with `batch`,
// also the output folder and quiet.
void add_common_options(CLI::App& sub, Request& request, bool batch);

// What the outputs need to know of a text besides its parse.
struct TextInfo {
  std::string_view name;  // its file name ("" for standard input): the title when nothing gives one
  const ImageSource* images = nullptr;   // its illustrations
  std::optional<std::int64_t> modified;  // EPUB: dcterms:modified unless SOURCE_DATE_EPOCH is set
  std::function<void(std::string_view)> warn;  // one line about the text (an illustration not shown)
};

// Whether the output is the HTML fragment, which Parser::html writes while it
// parses, so that no document is kept.
inline bool writes_while_parsing(const Request& request) {
  return request.command->output == Output::html && !request.standalone;
}

// Writes the output `request` asks for of `doc` to `out`.
void render_output(const Request& request, const Document& doc, const TextInfo& text, Sink& out);
// The same into an output file; a book is written into it in place. A
// failure is kept in the file for its commit().
void render_output(const Request& request, const Document& doc, const TextInfo& text, AtomicFile& out);

// The illustrations of a text read from `path`: the other members of its
// archive, or the files beside it (standard input: the current folder).
std::unique_ptr<ImageSource> illustrations(const std::string& path, const Archive* archive,
                                           std::string_view member);

// The modification time of `path` for dcterms:modified; none for standard
// input.
std::optional<std::int64_t> modification_time(const std::string& path);

}  // namespace kirune::cli
