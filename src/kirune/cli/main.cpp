// The kirune command: reads notation files, zip archives of them or (with
// -o) whole folders, and writes one output of each text's parse, exactly as
// the library returns it.
//
//   kirune html [--standalone [--vertical] [--title T]] [OPTIONS] [INPUT ...]
//   kirune serialize|diagnostics|nodes|pairs [OPTIONS] [INPUT ...]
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
using kirune::cli::Request;

namespace {

constexpr std::string_view kUsage =
    "usage: kirune html|serialize|diagnostics|nodes|pairs [FILE ...]; "
    "kirune html --standalone [--vertical] [--title T] [FILE ...]";

int usage_error(std::string_view why) { return fail(std::string(kUsage) + " (" + std::string(why) + ")"); }

constexpr std::string_view kFooter =
    "Each INPUT is a text file, a .zip archive (its .txt members are the texts, its other members the "
    "illustrations), or with -o a folder searched recursively for .txt and .zip files. Texts are UTF-8 "
    "or CP932 (Shift_JIS), told apart by their bytes unless --encoding says.\n\n"
    "Without -o, every output goes to standard output, one after another; exit status 0, or 2 for "
    "unusable arguments or an unusable input (one line on standard error naming it, nothing on "
    "standard output).\n\n"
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
    if (c.format == kirune::Format::html) {
      sub->add_flag("--standalone", request.standalone, "a complete HTML page with the stylesheet inline");
      sub->add_flag("--vertical", request.vertical, "vertical Japanese layout (with --standalone)");
      sub->add_option("--title", request.title, "the page title (with --standalone; default: the file name)");
    }
    sub->callback([&request, &c] { request.command = &c; });
  }

  {
    CLI::App* sub = app.add_subcommand("check", "the findings at the line and column of each file");
    sub->add_option("INPUT", request.inputs, "input files, .zip archives; - or none for standard input");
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
      if (arg == "--standalone" || arg == "--vertical" || arg == "--title") {
        return usage_error(std::string(arg) + " is for html only");
      }
      return usage_error("unknown option '" + std::string(arg) + "'");
    }
    return fail(kUsage);
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }
  if (request.command == nullptr && !request.check) return fail(kUsage);
  if ((request.vertical || request.title) && !request.standalone) {
    return usage_error("--vertical and --title need --standalone");
  }
  if (request.lenient && request.strict) return usage_error("--lenient and --strict exclude each other");
  // Outputs meant for reading default to lenient; the fragment and the data
  // views to strict.
  const bool lenient = request.lenient || (request.standalone && !request.strict);
  request.parse_options = lenient ? kirune::ParseOptions::lenient() : kirune::ParseOptions::strict();
  request.encoding = *kirune::io::encoding_named(request.encoding_name);
  if (request.check) {
    if (request.output_dir) return usage_error("check writes to standard output; -o is not for check");
    return kirune::cli::run_check(request);
  }
  return request.output_dir ? kirune::cli::run_batch(request) : kirune::cli::run_to_stdout(request);
}
