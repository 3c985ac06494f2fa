// Standard-output mode: the behaviour of the command without -o, and with
// -o FILE. Every text is read and decoded first and written after, so an
// unusable input leaves nothing half-written on standard output, and an
// output file appears whole or not at all.
#include "kirune/cli/run.h"

#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

#include "kirune/cli/inputs.h"
#include "kirune/output.h"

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
  if (r.output_file && texts.size() > 1) {
    return fail("-o " + *r.output_file + " names one file, but there are several texts; end it with / for a folder");
  }
  if (books && r.books_to_stdout && texts.size() > 1) {
    return fail(texts[1].label + ": several books would go to standard output; -o DIR/ writes one file each");
  }
  // Each book without -o goes to NAME.epub; two texts of one name would
  // write the same file.
  std::vector<std::string> book_files;
  if (books && !r.output_file && !r.books_to_stdout) {
    std::unordered_map<std::string, std::size_t> claimed;
    for (std::size_t t = 0; t < texts.size(); ++t) {
      book_files.push_back(std::string(without_txt(texts[t].name)) + ".epub");
      const auto [it, fresh] = claimed.emplace(book_files.back(), t);
      if (!fresh) return fail(texts[t].label + ": same output " + it->first + " as " + texts[it->second].label);
    }
  }
  // An output file never replaces an input: it is renamed over its
  // destination, which would lose the text.
  if (r.output_file) {
    struct stat dest;
    if (::stat(r.output_file->c_str(), &dest) == 0) {
      for (const std::string& path : paths) {
        struct stat st;
        if (path != "-" && ::stat(path.c_str(), &st) == 0 && st.st_dev == dest.st_dev && st.st_ino == dest.st_ino) {
          return fail(*r.output_file + ": the output would replace the input");
        }
      }
    }
  }
  StandardOutput standard_output;
  std::optional<AtomicFile> output_file;
  if (r.output_file && !books) {
    output_file.emplace(*r.output_file);
    if (!output_file->ok()) return fail(*r.output_file + ": cannot write: " + output_file->error());
  }
  Sink& out = output_file ? static_cast<Sink&>(*output_file) : standard_output;
  const auto out_ok = [&] { return output_file ? output_file->ok() : standard_output.ok(); };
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
        if (!out_ok()) break;
        continue;
      }
      const Document& doc = parser.parse_in_place(text.utf8, r.parse_options);
      if (!books || r.books_to_stdout) {
        render_output(r, doc, info, out);
        if (!out_ok()) break;
        continue;
      }
      // A book written to a file is written into it in place.
      const std::string& dest = r.output_file ? *r.output_file : book_files[t];
      AtomicFile file(dest);
      if (file.ok()) render_output(r, doc, info, file);
      if (!file.ok() || !file.commit()) return fail(dest + ": cannot write: " + file.error());
      if (!r.output_file) std::fprintf(stderr, "kirune: wrote %s\n", dest.c_str());
    } catch (const Error& e) {
      return fail(parse_error(text, e));
    } catch (const std::bad_alloc&) {
      return fail(text.label + ": out of memory");
    } catch (const std::runtime_error& e) {
      return fail(text.label + ": " + e.what());
    }
  }
  if (output_file) {
    if (!output_file->commit()) return fail(*r.output_file + ": cannot write: " + output_file->error());
    return 0;
  }
  if (!standard_output.flush()) return fail("standard output: cannot write: " + standard_output.error());
  return 0;
}

}  // namespace kirune::cli
