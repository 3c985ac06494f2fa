// The options every subcommand shares, and the one place that turns a
// request and a parsed document into output bytes.
#include "kirune/cli/commands.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "kirune/cli/inputs.h"
#include "kirune/input.h"

namespace kirune::cli {

// Binds command-line options to a Request, settles whether -o means one file or a folder, and
// writes a parsed Document in the form the command asks for. CLI11 keeps references to the
// request's fields and fills them when it parses, so the request must outlive that parse.
// resolve_output comes next and leaves the path in either output_file or output_dir. For each
// text, a TextInfo then carries the name, images, time and warning callback into render_output,
// which turns them into page or book options.
void add_common_options(CLI::App& sub, Request& request, bool batch) {
  sub.add_option("--encoding", request.encoding_name,
                 "input encoding: auto (UTF-8 when the bytes are valid UTF-8, else CP932), utf-8 or cp932; "
                 "default auto")
      ->check(CLI::IsMember({"auto", "utf-8", "cp932"}));
  // check has no such flag because it loads every text with replacement on and reports each
  // invalid sequence as an error of its own.
  if (sub.get_name() != "check") {
    sub.add_flag("--replace-invalid", request.replace_invalid,
                 "read each invalid byte sequence as U+FFFD, with one warning per text, instead of refusing the text");
  }
  sub.add_option("--member", request.member,
                 "the member of each .zip to convert (default: every .txt member)")
      ->type_name("NAME");
  if (batch) {
    sub.add_option("-o,--output", request.output_dir,
                   "with one input, the output's file; with several inputs, a folder, an archive, a path ending "
                   "in / or an existing folder, the folder that gets one output per text (batch mode)")
        ->type_name("FILE|DIR");
  }
  // The range starts at 1, so a count of 0 can only mean that -j was not given; the pools then
  // take one worker per core.
  sub.add_option("-j,--jobs", request.workers,
                 batch ? "parallel workers with -o DIR (default: one per core)" : "parallel workers (default: one per core)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u));
  if (batch) sub.add_flag("-q,--quiet", request.quiet, "with -o DIR: no progress line and no summary line");
  sub.add_flag("--lenient", request.lenient,
               "lenient reading (the default): markup inside quotations, unclosed openers as text, ruby over gaiji, "
               "the real texts' wider vocabulary and ruby bases");
  sub.add_flag("--strict", request.strict,
               "strict reading, exactly by the grammar (the default of the C++ library and the Python module)");
}

namespace {

// Whether -o `path` reads as a file's name: a file that is there, or a name
// ending in the extension the command's outputs end in (.html, .epub, .txt,
// .json).
bool names_a_file(const std::string& path, const Command& command) {
  // The error_code overloads make a path that cannot be looked at count as no file instead of
  // throwing.
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec)) return true;
  // Only the last suffix counts: an extension like .x.json is matched as .json. The extension must
  // contain a dot, since substr would throw without one.
  const std::string_view extension = command.extension.substr(command.extension.rfind('.'));
  // The strict comparison keeps a path that is nothing but the extension, such as .html, from
  // counting as a file's name.
  return path.size() > extension.size() && path.ends_with(extension);
}

}  // namespace

// Needs output_dir and command to be set. On false, why holds the usage error and the request is
// unchanged.
bool resolve_output(Request& request, std::string& why) {
  const std::string& path = *request.output_dir;
  std::error_code ec;
  if (path.ends_with('/') || std::filesystem::is_directory(path, ec)) return true;
  const std::vector<std::string>& inputs = request.inputs;
  // No inputs count as one, so -o then names a file.
  const bool one = inputs.size() <= 1;
  const bool folder = one && !inputs.empty() && inputs[0] != "-" && std::filesystem::is_directory(inputs[0], ec);
  const bool archive = one && !inputs.empty() && !folder && is_zip_name(inputs[0]);
  const bool file_name = names_a_file(path, *request.command);
  // With a.txt, -o out is a file called out; with book.zip, -o out is a folder but -o out.html is
  // a file.
  if ((one && !folder && !archive) || (archive && file_name)) {
    // Moving from an optional leaves it engaged, so the reset is what empties it. The reference
    // path must not be read after this.
    request.output_file = std::move(request.output_dir);
    request.output_dir.reset();
    return true;
  }
  // An archive with a file name has returned above, so one input here can only be a folder.
  if (file_name) {
    why = "-o " + path + " names one file, but " + (one ? "a folder holds many texts" : "there are several inputs") +
          "; end it with / for a folder of outputs";
    return false;
  }
  return true;
}

// A request with no command yet matches no output.
bool is(const Request& request, Output output) { return request.command != nullptr && request.command->output == output; }

namespace {

EpubOptions epub_options(const Request& request, const TextInfo& text) {
  EpubOptions options;
  options.title = request.title.value_or("");
  options.author = request.author.value_or("");
  options.fallback_title = text.name.empty() ? std::string("kirune") : std::string(without_txt(text.name));
  options.vertical = !request.horizontal;  // a book is vertical unless told
  options.keep_notes = request.keep_notes;
  // The image source is borrowed, so its owner must keep it alive until rendering ends.
  options.images = text.images;
  options.fallback_modified = text.modified;
  options.warn = text.warn;
  return options;
}

}  // namespace

void render_output(const Request& request, const Document& doc, const TextInfo& text, AtomicFile& out) {
  // The cast selects the Sink overload; without it this call would recurse into itself.
  if (!is(request, Output::epub)) return render_output(request, doc, text, static_cast<Sink&>(out));
  // libzip writes the book into the temporary file in place.
  if (!out.ok()) return;
  try {
    doc.write_epub(epub_options(request, text), out.descriptor());
  } catch (const std::runtime_error& e) {
    // The failure is recorded on the file instead of being thrown, so callers must ask out whether
    // the write succeeded.
    out.fail(e.what());
  }
}

void render_output(const Request& request, const Document& doc, const TextInfo& text, Sink& out) {
  const std::string fallback = text.name.empty() ? std::string("kirune") : std::string(text.name);
  switch (request.command->output) {
    case Output::html:
      // This break is the one way to the page code below the switch; every other case returns, and
      // a new one must too.
      if (request.standalone) break;
      doc.render(Format::html, out);
      return;
    case Output::notation: doc.render(Format::notation, out); return;
    case Output::diagnostics_json: doc.render(Format::diagnostics_json, out); return;
    case Output::nodes_json: doc.render(Format::nodes_json, out); return;
    case Output::pairs_json: doc.render(Format::pairs_json, out); return;
    case Output::text:
      doc.render(TextOptions{request.ruby == "paren" ? RubyText::paren : RubyText::base, request.body_only}, out);
      return;
    case Output::epub: doc.render(epub_options(request, text), out); return;
  }
  PageOptions options;
  options.title = request.title.value_or("");
  options.vertical = request.vertical;  // a page is horizontal unless told
  options.author = request.author.value_or("");
  options.fallback_title = fallback;
  options.keep_notes = request.keep_notes;
  options.images = text.images;
  options.warn = text.warn;
  doc.render(options, out);
}

std::unique_ptr<ImageSource> illustrations(const std::string& path, const Archive* archive,
                                           std::string_view member) {
  if (archive != nullptr) return std::make_unique<ArchiveImages>(*archive, member);
  // Standard input and a bare name like book.txt both give an empty folder, which becomes the
  // current one; texts/book.txt gives texts.
  const std::filesystem::path folder = path == "-" ? std::filesystem::path() : std::filesystem::path(path).parent_path();
  return std::make_unique<DirectoryImages>(folder.empty() ? std::filesystem::path(".") : folder);
}

std::optional<std::int64_t> modification_time(const std::string& path) {
  if (path == "-") return std::nullopt;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtime);
}

}  // namespace kirune::cli
