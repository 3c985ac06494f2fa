// Standard-output mode: the behaviour of the command without -o. Every text
// is read and decoded first and written after, so an unusable input leaves
// nothing half-written on standard output.
#include "kirune/cli/run.h"

#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <new>

#include "kirune/cli/inputs.h"
#include "kirune/io/files.h"

namespace kirune::cli {

namespace {

std::string parse_error(const LoadedText& text, const Error& e) { return text.label + ": " + e.what(); }

}  // namespace

int fail(std::string_view line) {
  std::fprintf(stderr, "kirune: %.*s\n", static_cast<int>(line.size()), line.data());
  return 2;
}

int run_to_stdout(const Request& r) {
  std::vector<std::string> paths = r.inputs;
  if (paths.empty()) paths.emplace_back("-");

  // Deques: texts and archives point into the files' bytes, which must not
  // move as more are read.
  std::deque<InputFile> files;
  std::deque<LoadedText> texts;
  std::vector<std::pair<const InputFile*, const std::string*>> sources;  // per text: its file and path
  bool may_exceed_cap = false;
  for (const std::string& path : paths) {
    if (path != "-" && std::filesystem::is_directory(path)) return fail(path + ": a folder; converting one needs -o DIR");
    InputFile& file = files.emplace_back();
    std::string why;
    const std::string label = path == "-" ? "<stdin>" : path;
    try {
      if (!file.open(path, r.member, why)) return fail(label + ": " + why);
    } catch (const std::bad_alloc&) {
      return fail(label + ": out of memory");
    }
    for (std::size_t i = 0; i < file.text_count(); ++i) {
      LoadedText& text = texts.emplace_back();
      try {
        if (!file.load(i, r.encoding, text, why, r.replace_invalid)) return fail(text.label + ": " + why);
      } catch (const std::bad_alloc&) {
        return fail(text.label + ": out of memory");
      }
      sources.emplace_back(&file, &path);
      // Sanitizing adds at most one byte per line, so only a text over half
      // the cap can come out over it.
      may_exceed_cap = may_exceed_cap || text.utf8.size() > max_text_length / 2;
    }
  }
  Parser parser;
  // Only a text large enough to reach the cap needs a parse up front.
  if (may_exceed_cap && texts.size() > 1) {
    for (const LoadedText& text : texts) {
      try {
        parser.parse_in_place(text.utf8, r.parse_options);
      } catch (const Error& e) {
        return fail(parse_error(text, e));
      }
    }
  }
  const bool books = is(r, Output::epub);
  if (books && r.book_file && texts.size() > 1) return fail("-o OUT.epub names one book, but there are several texts");
  io::StandardOutput out;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const LoadedText& text = texts[t];
    const std::string& path = *sources[t].second;
    const std::unique_ptr<ImageSource> images = illustrations(path, sources[t].first->archive(), text.member);
    const TextInfo info{text.name, images.get(), modification_time(path), [&](std::string_view line) {
                          std::fprintf(stderr, "kirune: %s: warning: %.*s\n", text.label.c_str(),
                                       static_cast<int>(line.size()), line.data());
                        }};
    if (!text.replaced.empty()) info.warn(replacement_warning(text));
    try {
      if (writes_while_parsing(r)) {
        parser.html(text.utf8, r.parse_options, out);
        if (!out.ok()) break;
        continue;
      }
      const Document& doc = parser.parse_in_place(text.utf8, r.parse_options);
      if (!books) {
        render_output(r, doc, info, out);
        continue;
      }
      // A book goes to a file of its own, never to standard output.
      if (!r.book_file && text.name.empty()) return fail("<stdin>: an EPUB from standard input needs -o OUT.epub");
      const std::string dest = r.book_file ? *r.book_file : std::string(without_txt(text.name)) + ".epub";
      io::AtomicFile file(dest);
      if (file.ok()) render_output(r, doc, info, file);
      if (!file.ok() || !file.commit()) return fail(dest + ": cannot write: " + file.error());
    } catch (const Error& e) {
      return fail(parse_error(text, e));
    } catch (const std::bad_alloc&) {
      return fail(text.label + ": out of memory");
    } catch (const std::runtime_error& e) {
      return fail(text.label + ": " + e.what());
    }
    if (!out.ok()) break;
  }
  if (!out.flush()) return fail("standard output: cannot write: " + out.error());
  return 0;
}

}  // namespace kirune::cli
