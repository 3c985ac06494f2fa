#pragma once
// Reading the texts as they are published: bytes in UTF-8 or code page 932
// (Shift_JIS as Windows writes it) decoded into the UTF-8 text the parser
// reads, zip archives of texts and their illustrations, and the
// illustrations beside a text file.
//
//   std::string buffer;
//   const kirune::Decoded d = kirune::decode(bytes, kirune::Encoding::automatic, buffer);
//   if (d.error) std::cerr << d.error->message << '\n';  // "not valid UTF-8 or CP932 at line 3, …"
//   else kirune::Document doc = kirune::parse_text(d.text);
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kirune/types.h"

struct zip;

namespace kirune {

// ---- Encodings

enum class Encoding : std::uint8_t {
  automatic,  // UTF-8 when the bytes are valid UTF-8, else code page 932
  utf8,
  cp932,
};

// "auto", "utf-8" or "cp932" (the command's --encoding values); nullopt for
// anything else.
std::optional<Encoding> encoding_named(std::string_view name);

// A place in the input bytes as an editor shows it: lines and columns from
// 1, columns in characters, CRLF or a lone CR one line end, a leading
// byte-order mark not counted; and the byte offset.
struct InputPlace {
  std::uint64_t offset = 0;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  friend bool operator==(const InputPlace&, const InputPlace&) = default;
};

// Why bytes could not be decoded: one line without the file's name, e.g.
// "not valid UTF-8 or CP932 at line 3, column 5 (byte offset 17)".
struct DecodeError {
  std::uint64_t offset = 0;  // the first byte that could not be decoded
  std::string message;
};

// The UTF-8 text of some input bytes, always valid UTF-8. `text` is a view
// of the input itself when it was UTF-8 already, else of the caller's
// buffer.
struct Decoded {
  std::string_view text;
  Encoding encoding = Encoding::utf8;  // what the bytes were read as
  std::optional<DecodeError> error;    // set: `text` is empty
  // With replacement: where each invalid sequence was, in text order; each
  // became one U+FFFD.
  std::vector<InputPlace> replaced;
};

// Decodes `bytes` as `encoding`. UTF-8 is checked in one pass and returned
// in place; code page 932 is converted into `buffer` (cleared first, its
// capacity kept), which must outlive the returned view. In automatic mode
// bytes that are valid in neither encoding are reported where the encoding
// that reads further stops; with `replace_invalid` they are read in that
// encoding instead, each invalid sequence becoming U+FFFD.
Decoded decode(std::string_view bytes, Encoding encoding, std::string& buffer, bool replace_invalid = false);

// ---- Files, read whole (POSIX only; not in the WebAssembly build)

// The bytes of a file. Unlike a std::string it grows without filling the
// new room with zeros first, which a read overwrites at once; a buffer of
// 2 MiB or more is mapped on huge pages where the system has them, so that
// reading a large file into fresh memory costs a page fault per 2 MiB
// instead of one per 4 KiB. Reused, it keeps its room.
class FileBytes {
 public:
  FileBytes() noexcept;
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::string_view view() const noexcept { return {data_, size_}; }
  std::size_t size() const noexcept { return size_; }
  char* data() const noexcept { return data_; }
  // Makes the size `n`, keeping the first bytes; new bytes are unspecified.
  // Throws std::bad_alloc.
  void resize(std::size_t n);

 private:
  struct Block;
  std::unique_ptr<Block> block_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Reads all of `path` ("-" is standard input) into `out`, replacing its
// contents. False with the reason in `why` (strerror's text, or "larger than
// N bytes" past `max_size`), `out` then empty.
bool read_file(const std::string& path, std::string& out, std::string& why,
               std::uint64_t max_size = max_text_length);
bool read_file(const std::string& path, FileBytes& out, std::string& why,
               std::uint64_t max_size = max_text_length);

// ---- Zip archives, read from bytes in memory

struct ArchiveLimits {
  // The most all members together may inflate to.
  std::uint64_t total_size = std::uint64_t{1} << 32;
  // The most one member may inflate to per byte it takes in the archive,
  // once it inflates to more than `ratio_floor` bytes: a small repetitive
  // text compresses well beyond the ratio and is no danger.
  std::uint64_t ratio = 200;
  std::uint64_t ratio_floor = std::uint64_t{1} << 20;
};

struct ArchiveMember {
  std::string name;  // UTF-8 (names in code page 932 are decoded), folders joined by '/'
  std::uint64_t index = 0;
  std::uint64_t size = 0;             // declared inflated size
  std::uint64_t compressed_size = 0;  // declared size in the archive
  bool is_text = false;               // the name ends in ".txt" (any case)
};

// The member list, the limits that refuse an archive before anything is
// inflated, and members read whole under a cap. Nothing is written to disk.
class Archive {
 public:
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Opens the archive held in `bytes`, which must outlive it. Refuses (null,
  // with the reason in `why`) a broken archive and one whose declared sizes
  // break `limits`. Folder entries are left out of the member list.
  static std::unique_ptr<Archive> open(std::string_view bytes, std::string& why, const ArchiveLimits& limits = {});

  // Members in archive order.
  const std::vector<ArchiveMember>& members() const noexcept { return members_; }
  // The member named exactly `name`, or null.
  const ArchiveMember* find(std::string_view name) const;

  // Inflates `member` into `out` (replacing its contents). Reads no more
  // than the declared size, so an archive that lies about its sizes is
  // caught while inflating; false with the reason in `why` for that, a
  // checksum mismatch, an encrypted member, or a stream that cannot be read.
  // One thread at a time: reading moves the archive's state.
  bool read(const ArchiveMember& member, std::string& out, std::string& why) const;

 private:
  Archive() = default;
  zip* archive_ = nullptr;
  std::vector<ArchiveMember> members_;
  std::unordered_map<std::string_view, std::size_t> by_name_;
};

// `relative` (a member's name, or a name an illustration is given by)
// joined to `folder` inside an archive, both split at '/' and '\', with "."
// and empty steps dropped and ".." taking back a step: "a/b" + "../c.png"
// is "a/c.png". Nullopt for a name that is absolute, climbs above the root
// or names no file: such a name is no path under a folder, for reading an
// illustration or for writing an output beside the others.
std::optional<std::string> join_relative(std::string_view folder, std::string_view relative);

// ---- Illustrations

// The largest illustration read from a folder, in bytes.
inline constexpr std::uint64_t kMaxImageSize = 50ull << 20;

// Reads illustrations from a folder on disk: regular files only, opened
// without waiting (a FIFO is refused, not read), at most `max_size` bytes,
// and, with every link resolved, inside the folder.
class DirectoryImages final : public ImageSource {
 public:
  explicit DirectoryImages(std::filesystem::path folder, std::uint64_t max_size = kMaxImageSize)
      : folder_(std::move(folder)), max_size_(max_size) {}
  std::optional<std::string> read(std::string_view relative_name) const override;

 private:
  std::filesystem::path folder_;
  std::uint64_t max_size_;
};

// Reads illustrations from the members of an archive, relative to the
// folder of the text member (`text_member`'s name up to its last '/'), never
// from above the archive's root. The archive must outlive this object; one
// thread at a time.
class ArchiveImages final : public ImageSource {
 public:
  ArchiveImages(const Archive& archive, std::string_view text_member);
  std::optional<std::string> read(std::string_view relative_name) const override;

 private:
  const Archive* archive_;
  std::string folder_;
};

}  // namespace kirune
