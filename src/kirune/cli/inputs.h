#pragma once
// What the command reads: an input file is a text or a zip archive of texts;
// a directory (in batch mode) stands for the .txt and .zip files under it.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kirune/input.h"

namespace kirune::cli {

// Whether `path` names a zip archive (ends in ".zip", any case).
bool is_zip_name(std::string_view path);

// `name` without a final ".txt" (any case).
std::string_view without_txt(std::string_view name);

// One text of an input, decoded. Reused from text to text, it keeps its
// buffers' capacity.
struct LoadedText {
  std::string label;      // how messages name it: "a.txt", or "w.zip: dir/a.txt"
  std::string name;       // the text's file name: "a.txt"; for standard input ""
  std::string member;     // the member's path in its archive; "" for a plain file
  std::string inflated;   // a member's bytes
  std::string converted;  // the text in UTF-8, when it had to be converted
  std::string_view utf8;  // the text the parser reads: the file, `inflated` or `converted`
  std::vector<InputPlace> replaced;  // invalid sequences read as U+FFFD (only when asked)
};

// The warning for a text whose invalid sequences were replaced: their count
// and the first one's place.
std::string replacement_warning(const LoadedText& text);

// An input file held in memory: a plain text, or a zip archive and the
// members chosen as its texts. Not movable: texts and the archive point
// into its bytes.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads `path` ("-": standard input); a zip archive is opened, checked
  // and its texts chosen (`member`, or every .txt member). False with a
  // one-line reason.
  bool open(const std::string& path, const std::optional<std::string>& member, std::string& why);

  std::size_t text_count() const noexcept { return texts_.size(); }
  // Decodes text `i` into `text` (its previous contents replaced); with
  // `replace_invalid`, invalid sequences become U+FFFD instead of failing.
  bool load(std::size_t i, Encoding encoding, LoadedText& text, std::string& why,
            bool replace_invalid = false) const;
  const Archive* archive() const noexcept { return archive_.get(); }
  std::uint64_t size() const noexcept { return bytes_.size(); }

 private:
  std::string path_;
  FileBytes bytes_;
  std::unique_ptr<Archive> archive_;
  std::vector<const ArchiveMember*> texts_;  // null: the file itself
};

// One input file of a batch and where its outputs go.
struct Job {
  std::string path;      // the file to read, as given or found
  std::string out_base;  // its outputs' path under DIR, without extension
  std::uint64_t size = 0;
  // From the look taken when it was found, so converting it needs no other.
  std::int64_t modified = 0;  // seconds since the epoch
  dev_t device = 0;
  ino_t inode = 0;
};

// A path that could not be used, and why.
struct Refusal {
  std::string path;
  std::string why;
};

// The batch over `inputs`: each file as it is (its output named by its base
// name), each directory searched recursively for .txt and .zip files in
// sorted order (outputs keep their paths below it). Directory links are
// not followed; the directory with the identity `skip` (the output folder)
// is left out. Entries found that are not regular files, and inputs that
// do not exist, become refusals.
void expand_inputs(const std::vector<std::string>& inputs, std::pair<dev_t, ino_t> skip, std::vector<Job>& jobs,
                   std::vector<Refusal>& refusals);

}  // namespace kirune::cli
