// The kirune command: reads notation files, zip archives of them or (with
// -o) whole folders, and writes one output of each text's parse, exactly as
// the library returns it.
//
//   kirune html [--standalone [--vertical] [--title T] [--author A] [--keep-notes]] [OPTIONS] [INPUT ...]
//   kirune serialize|diagnostics|nodes|pairs [OPTIONS] [INPUT ...]
//   kirune text [--ruby=base|paren] [--body-only] [OPTIONS] [INPUT ...]
//   kirune epub [-o OUT.epub|DIR] [--title T] [--author A] [--horizontal] [--keep-notes] [OPTIONS] INPUT ...
//
// The outputs meant for reading (html --standalone, text, epub) and check
// parse leniently unless --strict is given. A book is never written to standard
// output: without -o each goes to <name>.epub in the current folder, and
// -o ending in .epub names the one book's file.
//   kirune check [--format=text|json] [--werror] [OPTIONS] [INPUT ...]
//
// Without -o every output goes to stdout; exit status 2 for unusable
// arguments or an unusable input, with one line on stderr naming the file
// and nothing on stdout. With -o DIR (batch mode, see run.h) exit status 1
// when some texts failed.
#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

#include "kirune/cli/commands.h"
#include "kirune/cli/run.h"
#include "kirune/io/decode.h"
#include "kirune/kirune.h"

using kirune::cli::Command;
using kirune::cli::fail;
using kirune::cli::kCommands;
using kirune::cli::Output;
using kirune::cli::Request;

namespace {

constexpr std::string_view kUsage =
    "usage: kirune html|serialize|diagnostics|nodes|pairs|text [FILE ...]; "
    "kirune html --standalone [--vertical] [--title T] [FILE ...]; kirune epub [-o OUT.epub] FILE ...";

int usage_error(std::string_view why) { return fail(std::string(kUsage) + " (" + std::string(why) + ")"); }

constexpr std::string_view kFooter =
    "Each INPUT is a text file, a .zip archive (its .txt members are the texts, its other members the "
    "illustrations), or with -o a folder searched recursively for .txt and .zip files. Texts are UTF-8 "
    "or CP932 (Shift_JIS), told apart by their bytes unless --encoding says.\n\n"
    "Without -o, every output goes to standard output, one after another; exit status 0, or 2 for "
    "unusable arguments or an unusable input (one line on standard error naming it, nothing on "
    "standard output). epub is the exception: it writes each book to NAME.epub in the current folder, "
    "or to OUT.epub given as -o OUT.epub.\n\n"
    "With -o DIR, each text gets its own output in DIR: a file named on the command line by its base "
    "name, a file found in a folder by its path below that folder, the text of a zip archive by the "
    "archive's name, and each text of an archive holding several under a folder named after the "
    "archive. The command's extension replaces .txt:";

constexpr std::string_view kFooterEnd =
    ". Outputs appear whole or not at all. A text that fails gets one line and the rest go on; a "
    "summary line ends the run. Exit status 0, 1 when some text failed, 2 when DIR cannot be written.";

std::string footer() {
  std::string text(kFooter);
  for (const Command& c : kCommands) {
    text += (&c == &kCommands.front() ? " " : ", ") + std::string(c.name) + " " + std::string(c.extension);
  }
  return text + std::string(kFooterEnd);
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
  if (command == nullptr && !is_flag && first != "check") return usage_error("unknown command '" + std::string(first) + "'");

  CLI::App app{"kirune: parse Japanese e-texts in Kirune notation and render them.", "kirune"};
  app.set_version_flag("--version", std::string(kirune::version()));
  app.require_subcommand(1);
  app.footer(footer());

  Request request;
  for (const Command& c : kCommands) {
    CLI::App* sub = app.add_subcommand(std::string(c.name), std::string(c.help));
    sub->add_option("INPUT", request.inputs, "input files, .zip archives, folders (with -o); - or none for standard input");
    kirune::cli::add_common_options(*sub, request);
    if (c.output == Output::html) {
      sub->add_flag("--standalone", request.standalone,
                    "a complete HTML page for reading, with the stylesheet inline: title page, contents, text, "
                    "colophon and illustrations");
      sub->add_flag("--vertical", request.vertical, "vertical Japanese layout (with --standalone)");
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
      sub->add_flag("--horizontal", request.horizontal, "horizontal layout, pages turned left to right");
      sub->add_flag("--keep-notes", request.keep_notes,
                    "keep the symbol-explanation block between the first two ruler lines");
    }
    sub->callback([&request, &c] { request.command = &c; });
  }

  {
    CLI::App* sub = app.add_subcommand("check", "the findings at the line and column of each file");
    sub->add_option("INPUT", request.inputs, "input files, .zip archives, folders; - or none for standard input");
    kirune::cli::add_common_options(*sub, request);
    sub->add_option("--format", request.check_format, "text (FILE:LINE:COLUMN: severity: message) or json")
        ->check(CLI::IsMember({"text", "json"}));
    sub->add_flag("--werror", request.werror, "exit status 1 on a warning too");
    sub->callback([&request] { request.check = true; });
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
      if (arg == "--standalone" || arg == "--vertical") return usage_error(std::string(arg) + " is for html only");
      return usage_error("unknown option '" + std::string(arg) + "'");
    }
    return fail(kUsage);
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }
  if (request.command == nullptr && !request.check) return fail(kUsage);
  const bool html = kirune::cli::is(request, Output::html);
  if (html && (request.vertical || request.title || request.author || request.keep_notes) && !request.standalone) {
    return usage_error("--vertical, --title, --author and --keep-notes need --standalone");
  }
  if (request.lenient && request.strict) return usage_error("--lenient and --strict exclude each other");
  // epub -o OUT.epub names the book's file; any other -o is a folder.
  if (kirune::cli::is(request, Output::epub) && request.output_dir && request.output_dir->size() > 5 &&
      request.output_dir->ends_with(".epub")) {
    request.book_file = std::move(request.output_dir);
    request.output_dir.reset();
  }
  // Outputs meant for reading default to lenient; the fragment and the data
  // views to strict.
  const bool reading = request.standalone || kirune::cli::is(request, Output::text) || kirune::cli::is(request, Output::epub);
  // check reads as the reading outputs do, so that it sees faults inside
  // dialogue too and notes where the strict reading differs.
  const bool lenient = request.lenient || ((reading || request.check) && !request.strict);
  request.parse_options = lenient ? kirune::ParseOptions::lenient() : kirune::ParseOptions::strict();
  request.encoding = *kirune::io::encoding_named(request.encoding_name);
  if (request.check) {
    if (request.output_dir) return usage_error("check writes to standard output; -o is not for check");
    return kirune::cli::run_check(request);
  }
  return request.output_dir ? kirune::cli::run_batch(request) : kirune::cli::run_to_stdout(request);
}
