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

void add_common_options(CLI::App& sub, Request& request, bool batch) {
  sub.add_option("--encoding", request.encoding_name,
                 "input encoding: auto (UTF-8 when the bytes are valid UTF-8, else CP932), utf-8 or cp932; "
                 "default auto")
      ->check(CLI::IsMember({"auto", "utf-8", "cp932"}));
  if (sub.get_name() != "check") {
    sub.add_flag("--replace-invalid", request.replace_invalid,
                 "read each invalid byte sequence as U+FFFD, with one warning per text, instead of refusing the text");
  }
  sub.add_option("--member", request.member,
                 "the member of each .zip to convert (default: every .txt member)")
      ->type_name("NAME");
  if (batch) {
    const bool books = sub.get_name() == "epub";
    sub.add_option("-o,--output-dir", request.output_dir,
                   books ? "the book's file OUT.epub, or a folder DIR for one book per text"
                         : "batch mode: write one output per text into DIR instead of standard output")
        ->type_name(books ? "OUT.epub|DIR" : "DIR");
  }
  sub.add_option("-j,--jobs", request.workers,
                 batch ? "parallel workers with -o (default: one per core)" : "parallel workers (default: one per core)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u));
  if (batch) sub.add_flag("-q,--quiet", request.quiet, "with -o: no progress line and no summary line");
  // The outputs meant for reading and check read leniently by default; the
  // fragment and the data views strictly.
  const std::string name = sub.get_name();
  const bool reading = name == "text" || name == "epub" || name == "check";
  const std::string lenient =
      "lenient reading: markup inside quotations, unclosed openers as text, ruby over gaiji, the real texts' wider "
      "vocabulary and ruby bases";
  sub.add_flag("--lenient", request.lenient,
               lenient + (reading ? " (the default)" : name == "html" ? " (the default with --standalone)" : ""));
  sub.add_flag("--strict", request.strict,
               std::string("strict reading, exactly by the grammar") +
                   (reading ? "" : name == "html" ? " (the default without --standalone)" : " (the default)"));
}

bool is(const Request& request, Output output) { return request.command != nullptr && request.command->output == output; }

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
  if (!is(request, Output::epub)) return render_output(request, doc, text, static_cast<Sink&>(out));
  // libzip writes the book into the temporary file in place.
  if (!out.ok()) return;
  try {
    doc.epub(epub_options(request, text), out.descriptor());
  } catch (const std::runtime_error& e) {
    out.fail(e.what());
  }
}

void render_output(const Request& request, const Document& doc, const TextInfo& text, Sink& out) {
  const std::string fallback = text.name.empty() ? std::string("kirune") : std::string(text.name);
  switch (request.command->output) {
    case Output::html:
      if (request.standalone) break;
      doc.render(Format::html, out);
      return;
    case Output::notation: doc.render(Format::notation, out); return;
    case Output::diagnostics_json: doc.render(Format::diagnostics_json, out); return;
    case Output::nodes_json: doc.render(Format::nodes_json, out); return;
    case Output::pairs_json: doc.render(Format::pairs_json, out); return;
    case Output::text:
      doc.text({request.ruby == "paren" ? RubyText::paren : RubyText::base, request.body_only}, out);
      return;
    case Output::epub: doc.epub(epub_options(request, text), out); return;
  }
  PageOptions options;
  options.title = request.title.value_or("");
  options.vertical = request.vertical;
  options.author = request.author.value_or("");
  options.fallback_title = fallback;
  options.keep_notes = request.keep_notes;
  options.images = text.images;
  options.warn = text.warn;
  doc.page(options, out);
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
