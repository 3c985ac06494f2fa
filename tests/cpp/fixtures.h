#pragma once
// Test fixtures made at run time from UTF-8 sources, so no binary file is
// checked in: code page 932 text through the C library's iconv, and zip
// archives in memory through libzip.
#include <iconv.h>
#include <zip.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kirune::test {

// `utf8` in code page 932; throws when some character has no CP932 form.
inline std::string to_cp932(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  const std::size_t r = iconv(cd, &in, &in_left, &to, &to_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || in_left != 0) throw std::runtime_error("not representable in CP932");
  out.resize(out.size() - to_left);
  return out;
}

struct ZipEntry {
  std::string name;  // raw bytes; a name ending in '/' is a folder
  std::string data;
  bool deflate = true;
};

// A zip archive of `entries`, built in memory.
inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (za == nullptr) throw std::runtime_error("zip_open_from_source");
  for (const ZipEntry& e : entries) {
    if (e.name.ends_with('/')) {
      zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_RAW);
      continue;
    }
    zip_source_t* data = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    const zip_int64_t index = zip_file_add(za, e.name.c_str(), data, ZIP_FL_ENC_RAW);
    if (index < 0) throw std::runtime_error("zip_file_add");
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close");
  zip_stat_t st;
  zip_source_open(buffer);
  zip_source_stat(buffer, &st);
  std::string bytes(st.size, '\0');
  zip_source_read(buffer, bytes.data(), st.size);
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

// Rewrites the declared inflated size of every member (local and central
// headers) to `size`, as an archive that lies about its sizes would.
inline std::string with_declared_size(std::string zip, std::uint32_t size) {
  auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
    if (zip.compare(i, 4, "PK\x03\x04") == 0 && i + 26 <= zip.size()) put32(i + 22);
    if (zip.compare(i, 4, "PK\x01\x02") == 0 && i + 28 <= zip.size()) put32(i + 24);
  }
  return zip;
}

}  // namespace kirune::test
