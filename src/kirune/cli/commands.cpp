// The options every subcommand shares, and the one place that turns a
// request and a parsed document into output bytes.
#include "kirune/cli/commands.h"

#include <CLI/CLI.hpp>

namespace kirune::cli {

void add_common_options(CLI::App& sub, Request& request) {
  sub.add_option("--encoding", request.encoding_name,
                 "input encoding: auto (UTF-8 when the bytes are valid UTF-8, else CP932), utf-8 or cp932; "
                 "default auto")
      ->check(CLI::IsMember({"auto", "utf-8", "cp932"}));
  sub.add_option("--member", request.member,
                 "the member of each .zip to convert (default: every .txt member)")
      ->type_name("NAME");
  sub.add_option("-o,--output-dir", request.output_dir,
                 "batch mode: write one output per text into DIR instead of standard output")
      ->type_name("DIR");
  sub.add_option("-j,--jobs", request.workers, "parallel workers with -o (default: one per core)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u));
  sub.add_flag("-q,--quiet", request.quiet, "with -o: no progress line and no summary line");
  sub.add_flag("--lenient", request.lenient,
               "lenient reading: markup inside quotations, unclosed openers as text, ruby over gaiji "
               "(the default for outputs meant for reading, such as html --standalone)");
  sub.add_flag("--strict", request.strict, "strict reading, exactly by the grammar (the default otherwise)");
}

void render_output(const Request& request, const Document& doc, std::string_view name, Sink& out) {
  if (request.standalone) {
    doc.page({request.title ? *request.title : std::string(name), request.vertical}, out);
  } else {
    doc.render(request.command->format, out);
  }
}

}  // namespace kirune::cli
