// The options every subcommand shares, and the one place that turns a
// request and a parsed document into output bytes.
#include "kirune/cli/commands.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "kirune/cli/inputs.h"
#include "kirune/io/images.h"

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
  sub.add_option("-j,--jobs", request.workers, "parallel workers with -o, and for check (default: one per core)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u));
  sub.add_flag("-q,--quiet", request.quiet, "with -o: no progress line and no summary line");
  sub.add_flag("--lenient", request.lenient,
               "lenient reading: markup inside quotations, unclosed openers as text, ruby over gaiji "
               "(the default for check and for the outputs meant for reading: html --standalone, text, epub)");
  sub.add_flag("--strict", request.strict, "strict reading, exactly by the grammar (the default otherwise)");
}

bool is(const Request& request, std::string_view command) {
  return request.command != nullptr && request.command->name == command;
}

namespace {

EpubOptions epub_options(const Request& request, const TextInfo& text) {
  EpubOptions options;
  options.title = request.title.value_or("");
  options.author = request.author.value_or("");
  options.fallback_title = text.name.empty() ? std::string("kirune") : std::string(without_txt(text.name));
  options.vertical = !request.horizontal;
  options.keep_notes = request.keep_notes;
  options.images = text.images;
  options.fallback_modified = text.modified;
  options.warn = text.warn;
  return options;
}

}  // namespace

void render_output(const Request& request, const Document& doc, const TextInfo& text, io::AtomicFile& out) {
  if (!is(request, "epub")) return render_output(request, doc, text, static_cast<Sink&>(out));
  // libzip writes the book into the temporary file in place.
  if (!out.ok()) return;
  try {
    doc.epub(epub_options(request, text), out.temporary());
  } catch (const std::runtime_error& e) {
    out.fail(e.what());
  }
}

void render_output(const Request& request, const Document& doc, const TextInfo& text, Sink& out) {
  const std::string fallback = text.name.empty() ? std::string("kirune") : std::string(text.name);
  if (is(request, "text")) {
    doc.text({request.ruby == "paren" ? RubyText::paren : RubyText::base, request.body_only}, out);
  } else if (is(request, "epub")) {
    doc.epub(epub_options(request, text), out);
  } else if (request.standalone) {
    PageOptions options;
    options.title = request.title.value_or("");
    options.vertical = request.vertical;
    options.author = request.author.value_or("");
    options.fallback_title = fallback;
    options.keep_notes = request.keep_notes;
    options.images = text.images;
    options.warn = text.warn;
    doc.page(options, out);
  } else {
    doc.render(request.command->format, out);
  }
}

std::unique_ptr<ImageSource> illustrations(const std::string& path, const io::Archive* archive,
                                           std::string_view member) {
  if (archive != nullptr) return std::make_unique<io::ArchiveImages>(*archive, member);
  const std::filesystem::path folder = path == "-" ? std::filesystem::path() : std::filesystem::path(path).parent_path();
  return std::make_unique<io::DirectoryImages>(folder.empty() ? std::filesystem::path(".") : folder);
}

std::optional<std::int64_t> modification_time(const std::string& path) {
  if (path == "-") return std::nullopt;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtime);
}

}  // namespace kirune::cli
