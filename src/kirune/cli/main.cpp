// The kirune command: reads notation files, zip archives of them or (with
// -o DIR) whole folders, and writes one output of each text's parse, exactly
// as the library returns it.
//
//   kirune html [--standalone [--vertical|--horizontal] [--title T] [--author A] [--keep-notes]] [OPTIONS] [INPUT ...]
//   kirune serialize|diagnostics|nodes|pairs [OPTIONS] [INPUT ...]
//   kirune text [--ruby=base|paren] [--body-only] [OPTIONS] [INPUT ...]
//   kirune epub [--title T] [--author A] [--vertical|--horizontal] [--keep-notes] [OPTIONS] [INPUT ...]
//   kirune check [--format=text|json] [--notes|--min-severity=S] [--werror] [--keep-notes] [OPTIONS] [INPUT ...]
//   kirune lsp
//
// Every subcommand reads leniently unless --strict is given. Without -o
// every output goes to standard output; a book goes there only when it is
// not a terminal, else to NAME.epub in the current folder. -o FILE names the
// one output's file; -o DIR (several inputs, a folder or an archive, a
// trailing slash or an existing folder) converts in batch mode (see run.h).
// lsp serves the Language Server Protocol on standard input and output
// (src/kirune/lsp) until the client says exit.
//
// Exit status 2 for unusable arguments or an unusable input, with one line
// on stderr naming the file and nothing on stdout; in batch mode 1 when
// some texts failed.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>

#include "kirune/cli/commands.h"
#include "kirune/cli/inputs.h"
#include "kirune/cli/run.h"
#include "kirune/input.h"
#include "kirune/output.h"
#include "kirune/kirune.h"
#include "kirune/lsp/server.h"

using kirune::cli::Command;
using kirune::cli::kCommands;
using kirune::cli::Output;
using kirune::cli::Request;

namespace {

// One line of reason, then where the usage is: the subcommand's own help
// when there is a subcommand, else the command's.
int usage_error(std::string_view subcommand, std::string_view why) {
  const std::string help = subcommand.empty() ? "kirune --help" : "kirune " + std::string(subcommand) + " --help";
  std::fprintf(stderr, "kirune: %.*s\nRun '%s' for usage.\n", static_cast<int>(why.size()), why.data(), help.c_str());
  return 2;
}

constexpr std::string_view kFooter =
    "Each INPUT is a text file, a .zip archive (its .txt members are the texts, its other members the "
    "illustrations), or with -o DIR a folder searched recursively for .txt and .zip files. Texts are UTF-8 "
    "or CP932 (Shift_JIS), told apart by their bytes unless --encoding says. Every subcommand reads "
    "leniently (the real texts' wider notation) unless --strict is given; the C++ library and the Python "
    "module read strictly unless told.\n\n"
    "Without -o, every output goes to standard output, one after another; exit status 0, or 2 for "
    "unusable arguments or an unusable input (one line on standard error naming it, nothing on "
    "standard output). A book goes to standard output only when that is not a terminal; otherwise each "
    "goes to NAME.epub in the current folder, and a line on standard error names it.\n\n"
    "With one input (a file or -), -o FILE writes the output to FILE, whole or not at all. With several "
    "inputs, a folder or a .zip archive as input, -o DIR/ (a trailing slash) or an existing folder, -o "
    "names a folder and each text gets its own output in it: a file named on the command line by its base "
    "name, a file found in a folder by its path below that folder, the text of a zip archive by the "
    "archive's name, and each text of an archive holding several under a folder named after the "
    "archive. The command's extension replaces .txt:";

constexpr std::string_view kFooterEnd =
    ". Outputs appear whole or not at all. A text that fails gets one line and the rest go on; a "
    "summary line ends the run. Exit status 0, 1 when some text failed, 2 when DIR cannot be written "
    "or -o names one file for several inputs.";

std::string footer() {
  std::string text(kFooter);
  for (const Command& c : kCommands) {
    text += (&c == &kCommands.front() ? " " : ", ") + std::string(c.name) + " " + std::string(c.extension);
  }
  return text + std::string(kFooterEnd);
}

}  // namespace

int main(int argc, char** argv) {
  // The command word is checked first so that a mistyped one gets one line
  // rather than the full help.
  if (argc < 2) return usage_error("", "no command given");
  const std::string_view first = argv[1];
  const bool is_flag = first.starts_with("-");
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    if (c.name == first) command = &c;
  }
  if (command == nullptr && !is_flag && first != "check" && first != "lsp") {
    return usage_error("", "unknown command '" + std::string(first) + "'");
  }
  if (is_flag && first != "-h" && first != "--help" && first != "--version") {
    return usage_error("", "unknown option '" + std::string(first.substr(0, first.find('='))) + "'");
  }
  // The subcommand the arguments name, for messages.
  const std::string_view subcommand =
      command != nullptr ? command->name : first == "check" || first == "lsp" ? first : std::string_view();

  CLI::App app{"kirune: parse Japanese e-texts in Kirune notation and render them.", "kirune"};
  app.set_version_flag("--version", "kirune " + std::string(kirune::version()));
  app.require_subcommand(1);

  Request request;
  for (const Command& c : kCommands) {
    CLI::App* sub = app.add_subcommand(std::string(c.name), std::string(c.help));
    sub->add_option("INPUT", request.inputs,
                    "input files, .zip archives, folders (with -o DIR); - or none for standard input");
    kirune::cli::add_common_options(*sub, request, true);
    if (c.output == Output::html) {
      sub->add_flag("--standalone", request.standalone,
                    "a complete HTML page for reading, with the stylesheet inline: title page, contents, text, "
                    "colophon and illustrations");
      sub->add_flag("--vertical", request.vertical, "vertical Japanese layout (with --standalone)");
      sub->add_flag("--horizontal", request.horizontal, "horizontal layout, the default (with --standalone)");
      sub->add_option("--title", request.title,
                      "the title (with --standalone; default: the text's first line, else the file name)");
      sub->add_option("--author", request.author, "the author (with --standalone; default: the text's second line)");
      sub->add_flag("--keep-notes", request.keep_notes,
                    "keep the symbol-explanation block between the first two ruler lines (with --standalone)");
    }
    if (c.output == Output::text) {
      sub->add_option("--ruby", request.ruby, "base: a ruby gives its base (the default); paren: base（reading）")
          ->check(CLI::IsMember({"base", "paren"}));
      sub->add_flag("--body-only", request.body_only, "leave out the title and author lines and the colophon");
    }
    if (c.output == Output::epub) {
      sub->add_option("--title", request.title, "the title (default: the text's first line, else the file name)");
      sub->add_option("--author", request.author, "the author (default: the text's second line)");
      sub->add_flag("--vertical", request.vertical, "vertical layout, pages turned right to left (the default)");
      sub->add_flag("--horizontal", request.horizontal, "horizontal layout, pages turned left to right");
      sub->add_flag("--keep-notes", request.keep_notes,
                    "keep the symbol-explanation block between the first two ruler lines");
    }
    sub->callback([&request, &c] { request.command = &c; });
  }

  {
    CLI::App* sub = app.add_subcommand("check", "the findings at the line and column of each file");
    sub->add_option("INPUT", request.inputs, "input files, .zip archives, folders; - or none for standard input");
    kirune::cli::add_common_options(*sub, request, false);
    sub->add_option("--format", request.check_format, "text (FILE:LINE:COLUMN: severity: message) or json")
        ->check(CLI::IsMember({"text", "json"}));
    sub->add_flag("--keep-notes", request.keep_notes,
                  "also check the symbol-explanation block between the first two ruler lines, which lenient "
                  "reading passes over as the reading outputs leave it out");
    sub->add_flag("--notes", request.notes, "show notes too (the same as --min-severity=note)");
    sub->add_option("--min-severity", request.min_severity_name,
                    "the least severity shown: error, warning (the default) or note")
        ->check(CLI::IsMember({"error", "warning", "note"}));
    sub->add_flag("--werror", request.werror, "exit status 1 on a warning too");
    sub->callback([&request] { request.check = true; });
  }
  // The long explanation is the command's own help; each subcommand's help
  // points to it.
  for (CLI::App* sub : app.get_subcommands({})) sub->footer("Inputs, outputs and exit status: kirune --help");
  {
    CLI::App* sub = app.add_subcommand(
        "lsp", "a language server (LSP 3.17) on standard input and output: findings as you type, gaiji look-up");
    sub->footer(
        "Reads texts as check does (leniently). Speaks only protocol frames on standard output; its log goes to "
        "standard error. Exit status 0 after shutdown and exit, else 1. Client settings: see the README.");
    // Clients that start servers through a common library pass --stdio.
    sub->add_flag("--stdio", request.lsp_stdio,
                  "standard input and output, the only transport (for clients that ask for it)");
    sub->callback([&request] { request.lsp = true; });
  }
  app.footer(footer());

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
    // The first argument the subcommand did not take names the fault.
    const CLI::App* sub = subcommand.empty() ? nullptr : app.get_subcommand(std::string(subcommand));
    for (const std::string& extra : sub != nullptr ? sub->remaining() : app.remaining()) {
      const std::string_view arg = extra;
      if (!arg.starts_with("-") || arg == "-") continue;
      const std::string_view name = arg.substr(0, arg.find('='));
      const bool html_only = name == "--standalone" || name == "--vertical";
      if (html_only && subcommand != "html") return usage_error(subcommand, std::string(name) + " is for html only");
      return usage_error(subcommand, "unknown option '" + std::string(name) + "'");
    }
    const std::vector<std::string> extras = sub != nullptr ? sub->remaining() : app.remaining();
    return usage_error(subcommand, extras.empty() ? std::string("unexpected arguments")
                                                  : "unexpected argument '" + extras.front() + "'");
  } catch (const CLI::ParseError& e) {
    return usage_error(subcommand, e.what());
  }
  if (request.lsp) return kirune::lsp::serve(0, 1);
  if (request.command == nullptr && !request.check) return usage_error("", "no command given");
  const bool html = kirune::cli::is(request, Output::html);
  const bool books = kirune::cli::is(request, Output::epub);
  if (html && (request.vertical || request.horizontal || request.title || request.author || request.keep_notes) &&
      !request.standalone) {
    return usage_error(subcommand, "--vertical, --horizontal, --title, --author and --keep-notes need --standalone");
  }
  if (request.vertical && request.horizontal) {
    return usage_error(subcommand, "--vertical and --horizontal exclude each other");
  }
  if (request.lenient && request.strict) return usage_error(subcommand, "--lenient and --strict exclude each other");
  if (request.check) {
    if (request.notes && !request.min_severity_name.empty() && request.min_severity_name != "note") {
      return usage_error(subcommand, "--notes and --min-severity=" + request.min_severity_name + " exclude each other");
    }
    const std::string& least = request.notes ? std::string("note") : request.min_severity_name;
    request.min_severity = least == "note"    ? kirune::FindingSeverity::note
                           : least == "error" ? kirune::FindingSeverity::error
                                              : kirune::FindingSeverity::warning;
  }
  if (request.output_dir) {
    std::string why;
    if (!kirune::cli::resolve_output(request, why)) return usage_error(subcommand, why);
  }
  // A book goes to standard output only when that is not a terminal, and
  // only one: otherwise each goes to NAME.epub, which a text from standard
  // input has not got. This is refused before standard input is read.
  if (books && !request.output_dir && !request.output_file) {
    const bool to_stdout = request.inputs.size() <= 1 && ::isatty(STDOUT_FILENO) != 1;
    bool from_stdin = request.inputs.empty();
    for (const std::string& input : request.inputs) from_stdin = from_stdin || input == "-";
    if (from_stdin && !to_stdout) {
      return usage_error(subcommand, "an EPUB from standard input needs -o OUT.epub or standard output redirected");
    }
    request.books_to_stdout = to_stdout;
  }
  // The command reads leniently; --strict gives the grammar's own reading.
  request.parse_options = request.strict ? kirune::ParseOptions::strict() : kirune::ParseOptions::lenient();
  request.encoding = *kirune::encoding_named(request.encoding_name);
  kirune::guard_outputs_against_interrupts();
  try {
    if (request.check) return kirune::cli::run_check(request);
    return request.output_dir ? kirune::cli::run_batch(request) : kirune::cli::run_to_stdout(request);
  } catch (const std::bad_alloc&) {
    return kirune::cli::fail("out of memory");
  }
}
