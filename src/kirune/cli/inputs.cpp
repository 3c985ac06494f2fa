// Input files: reading and decoding one file or archive, and expanding the
// command's arguments into the list of files a batch converts.
#include "kirune/cli/inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kirune::cli {

namespace {

// `lower_suffix` must already be in lower case, since only `name` is folded. Folding covers ASCII
// letters alone, so "A.TXT" matches ".txt" and other bytes compare as they are.
bool ends_with_folded(std::string_view name, std::string_view lower_suffix) {
  if (name.size() < lower_suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - lower_suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_suffix[i]) return false;
  }
  return true;
}

// Returns a view into `path`, so the caller's string must outlive it. Trailing slashes go first:
// "a/b/" gives "b", while "/" alone gives an empty name.
std::string_view base_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// An output base: the name without the extension that made it an input.
std::string output_base(std::string_view name) {
  // Only one extension comes off: "a.txt.zip" gives "a.txt". A name with neither extension is kept
  // whole.
  if (is_zip_name(name)) return std::string(name.substr(0, name.size() - 4));
  return std::string(without_txt(name));
}

std::string join(const std::string& folder, std::string_view name) {
  // Without this case, paths at the top of a searched folder would begin with a slash.
  if (folder.empty()) return std::string(name);
  return folder + (folder.back() == '/' ? "" : "/") + std::string(name);
}

struct Walk {
  // Device and inode together identify the folder however its path is spelled.
  std::pair<dev_t, ino_t> skip;
  std::vector<Job>& jobs;
  std::vector<Refusal>& refusals;

  // `dir` on disk; `rel` the same folder relative to the directory input.
  void folder(const std::string& dir, const std::string& rel) {
    // With an error code instead of exceptions, an unreadable folder becomes one refusal and the
    // walk goes on elsewhere.
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
      refusals.push_back({dir, "cannot read: " + ec.message()});
      return;
    }
    std::vector<std::string> names;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    // A failed increment also ends the loop, so `ec` tells a broken listing from a finished one.
    // Nothing from a partly listed folder is converted.
    if (ec) {
      refusals.push_back({dir, "cannot read: " + ec.message()});
      return;
    }
    // Directory order is unspecified; sorting makes the order of jobs repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) entry(join(dir, name), join(rel, name), name);
  }

  void entry(const std::string& path, const std::string& rel, std::string_view name) {
    // Settled before the file is examined, so that a failing entry is reported only if its name
    // would have made it an input.
    const bool wanted = ends_with_folded(name, ".txt") || is_zip_name(name);
    // lstat describes a link itself, so a link to a folder never reaches the recursion below and
    // cannot send the walk round in a loop.
    struct stat own;
    if (::lstat(path.c_str(), &own) != 0) {
      if (wanted) refusals.push_back({path, std::string("cannot read: ") + std::strerror(errno)});
      return;
    }
    if (S_ISDIR(own.st_mode)) {
      if (std::pair{own.st_dev, own.st_ino} != skip) folder(path, rel);
      return;
    }
    if (!wanted) return;
    // Only a link needs the second look; a dangling one with a wanted name becomes a refusal.
    struct stat target = own;
    if (S_ISLNK(own.st_mode) && ::stat(path.c_str(), &target) != 0) {
      refusals.push_back({path, std::string("cannot read: ") + std::strerror(errno)});
      return;
    }
    if (S_ISDIR(target.st_mode)) return;  // a link to a folder: not followed
    if (!S_ISREG(target.st_mode)) {
      refusals.push_back({path, "cannot read: not a regular file"});
      return;
    }
    const std::string_view rel_view = rel;
    // `rel` ends with `name`, so this keeps the folder part and its slash: "b/c.txt" is 7 - 5 = 2
    // characters, "b/", and the output base becomes "b/c".
    const std::size_t cut = rel_view.size() - name.size();
    jobs.push_back({path, std::string(rel_view.substr(0, cut)) + output_base(name),
                    static_cast<std::uint64_t>(target.st_size), static_cast<std::int64_t>(target.st_mtime),
                    target.st_dev, target.st_ino});
  }
};

}  // namespace

bool is_zip_name(std::string_view path) { return ends_with_folded(path, ".zip"); }

std::string_view without_txt(std::string_view name) {
  return ends_with_folded(name, ".txt") ? name.substr(0, name.size() - 4) : name;
}

bool InputFile::open(const std::string& path, const std::optional<std::string>& member, std::string& why) {
  path_ = path;
  // The archive and the member pointers refer to the previous file's bytes, so they are dropped
  // before `bytes_` is refilled.
  archive_.reset();
  texts_.clear();
  std::string reason;
  if (!read_file(path, bytes_, reason)) {
    why = "cannot read: " + reason;
    return false;
  }
  // The name alone decides, not the content. The single null entry makes load() take the file's
  // own bytes.
  if (path == "-" || !is_zip_name(path)) {
    texts_.push_back(nullptr);
    return true;
  }
  archive_ = Archive::open(bytes_.view(), reason);
  if (!archive_) {
    why = reason;
    return false;
  }
  if (member) {
    // A member asked for by name is taken even if it is not marked as text.
    const ArchiveMember* m = archive_->find(*member);
    if (m == nullptr) {
      why = "no member " + *member;
      return false;
    }
    texts_.push_back(m);
  } else {
    for (const ArchiveMember& m : archive_->members()) {
      if (m.is_text) texts_.push_back(&m);
    }
    if (texts_.empty()) {
      why = "no .txt member";
      return false;
    }
  }
  return true;
}

std::string replacement_warning(const LoadedText& text) {
  const std::size_t n = text.replaced.size();
  // Needs at least one replacement: front() on an empty vector is undefined.
  const InputPlace& first = text.replaced.front();
  return std::to_string(n) + (n == 1 ? " invalid byte sequence" : " invalid byte sequences") +
         " read as U+FFFD, the first at line " + std::to_string(first.line) + ", column " +
         std::to_string(first.column) + " (byte offset " + std::to_string(first.offset) + ")";
}

// `i` must be below text_count(). The resulting `utf8` may point into this object or into `text`,
// so both must stay unchanged while it is used.
bool InputFile::load(std::size_t i, Encoding encoding, LoadedText& text, std::string& why,
                     bool replace_invalid) const {
  const ArchiveMember* m = texts_[i];
  std::string_view bytes = bytes_.view();
  text.inflated.clear();
  text.utf8 = {};
  if (m == nullptr) {
    text.label = path_ == "-" ? "<stdin>" : path_;
    text.name = path_ == "-" ? "" : std::string(base_name(path_));
    text.member.clear();
  } else {
    text.label = path_ + ": " + m->name;
    text.name = std::string(base_name(m->name));
    text.member = m->name;
    if (!archive_->read(*m, text.inflated, why)) return false;
    bytes = text.inflated;
  }
  Decoded decoded = decode(bytes, encoding, text.converted, replace_invalid);
  if (decoded.error) {
    why = decoded.error->message;
    return false;
  }
  text.utf8 = decoded.text;
  text.replaced = std::move(decoded.replaced);
  return true;
}

void expand_inputs(const std::vector<std::string>& inputs, std::pair<dev_t, ino_t> skip, std::vector<Job>& jobs,
                   std::vector<Refusal>& refusals) {
  Walk walk{skip, jobs, refusals};
  for (const std::string& input : inputs) {
    struct stat st;
    // stat follows links, so a link to a folder given as an argument is searched, unlike one found
    // during the walk.
    if (::stat(input.c_str(), &st) != 0) {
      refusals.push_back({input, std::string("cannot read: ") + std::strerror(errno)});
    } else if (S_ISDIR(st.st_mode)) {
      walk.folder(input, "");
    } else {
      // A file named outright is accepted whatever its extension, and its folder is dropped:
      // "x/a.txt" gets the base "a".
      jobs.push_back({input, output_base(base_name(input)), static_cast<std::uint64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtime), st.st_dev, st.st_ino});
    }
  }
}

}  // namespace kirune::cli
