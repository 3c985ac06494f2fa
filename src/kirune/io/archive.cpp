// Zip reading over libzip with the archive in memory. The declared sizes are
// checked before any member is opened, and reading stops one byte past the
// declared size, so neither an honest bomb nor a lying header inflates more
// than the limits allow.
#include "kirune/io/archive.h"

#include <zip.h>

#include <algorithm>

#include "kirune/io/decode.h"

namespace kirune::io {

namespace {

bool ends_with_txt(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view ext = name.substr(name.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 't' && (ext[2] | 0x20) == 'x' && (ext[3] | 0x20) == 't';
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  return bytes % kGiB == 0 ? std::to_string(bytes / kGiB) + " GiB" : std::to_string(bytes) + " bytes";
}

// A zip_error_t released on every path.
struct ErrorHolder {
  zip_error_t error;
  ErrorHolder() { zip_error_init(&error); }
  ~ErrorHolder() { zip_error_fini(&error); }
  ErrorHolder(const ErrorHolder&) = delete;
  ErrorHolder& operator=(const ErrorHolder&) = delete;
};

}  // namespace

std::string member_name(std::string_view raw) {
  std::string name;
  Decoded d = decode(raw, Encoding::automatic, name);
  if (d.error) return {};
  if (d.text.data() != name.data()) name.assign(d.text);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

}  // namespace kirune::io

namespace kirune {

using namespace io;

Archive::~Archive() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::unique_ptr<Archive> Archive::open(std::string_view bytes, std::string& why, const ArchiveLimits& limits) {
  ErrorHolder error;
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error.error);
  if (source == nullptr) {
    why = std::string("not a zip archive: ") + zip_error_strerror(&error.error);
    return nullptr;
  }
  zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error.error);
  if (za == nullptr) {
    zip_source_free(source);  // still the caller's on failure
    why = zip_error_code_zip(&error.error) == ZIP_ER_NOZIP
              ? std::string("not a zip archive")
              : std::string("broken zip archive: ") + zip_error_strerror(&error.error);
    return nullptr;
  }
  std::unique_ptr<Archive> archive(new Archive);
  archive->archive_ = za;

  const zip_int64_t count = zip_get_num_entries(za, 0);
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        (st.valid & (ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE)) !=
            (ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE)) {
      why = "broken zip archive: entry " + std::to_string(i) + " cannot be read";
      return nullptr;
    }
    const std::string_view raw = st.name;
    if (raw.ends_with('/') && st.size == 0) continue;  // a folder
    std::string name = member_name(raw);
    if (name.empty()) {
      why = "broken zip archive: entry " + std::to_string(i) + " has no usable name";
      return nullptr;
    }
    // A division keeps the check free of overflow for any declared size.
    if (st.size > limits.ratio_floor && (st.comp_size == 0 || (st.size - 1) / st.comp_size >= limits.ratio)) {
      why = "member " + name + " would expand beyond " + std::to_string(limits.ratio) + "x its compressed size";
      return nullptr;
    }
    total += st.size;
    if (st.size > limits.total_size || total > limits.total_size) {
      why = "members would expand beyond " + size_text(limits.total_size) + " in total";
      return nullptr;
    }
    Member m;
    m.is_text = ends_with_txt(name);
    m.name = std::move(name);
    m.index = static_cast<std::uint64_t>(i);
    m.size = st.size;
    m.compressed_size = st.comp_size;
    archive->members_.push_back(std::move(m));
  }
  archive->by_name_.reserve(archive->members_.size());
  for (std::size_t i = 0; i < archive->members_.size(); ++i) {
    archive->by_name_.emplace(archive->members_[i].name, i);  // the first of equal names wins
  }
  return archive;
}

const ArchiveMember* Archive::find(std::string_view name) const {
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &members_[it->second];
}

bool Archive::read(const ArchiveMember& member, std::string& out, std::string& why) const {
  out.clear();
  zip_file_t* file = zip_fopen_index(archive_, member.index, 0);
  if (file == nullptr) {
    why = "member " + member.name + " cannot be read: " + zip_strerror(archive_);
    return false;
  }
  out.resize(member.size);
  std::uint64_t got = 0;
  bool ok = true;
  while (got < member.size) {
    const zip_int64_t n = zip_fread(file, out.data() + got, member.size - got);
    if (n <= 0) {
      why = n < 0 ? "member " + member.name + " cannot be read: " + zip_file_strerror(file)
                  : "member " + member.name + " is shorter than its declared size";
      ok = false;
      break;
    }
    got += static_cast<std::uint64_t>(n);
  }
  if (ok) {
    // One byte past the declared size: the end of the stream, where libzip
    // also compares the checksum.
    char extra;
    const zip_int64_t n = zip_fread(file, &extra, 1);
    if (n != 0) {
      why = n < 0 ? "member " + member.name + " cannot be read: " + zip_file_strerror(file)
                  : "member " + member.name + " expands beyond its declared size";
      ok = false;
    }
  }
  zip_fclose(file);
  if (!ok) out.clear();
  return ok;
}

}  // namespace kirune
