#pragma once
// The C library's code page 932 converter: the reference the table decoder
// is compared with in the tests and the input fuzz target.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kirune::test {

class IconvCp932 {
 public:
  IconvCp932() : cd_(iconv_open("UTF-8", "CP932")) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
  }
  ~IconvCp932() { iconv_close(cd_); }
  IconvCp932(const IconvCp932&) = delete;
  IconvCp932& operator=(const IconvCp932&) = delete;

  // The UTF-8 text of `bytes`, or the offset of the first byte that starts
  // no character (a lead byte cut off by the end included).
  struct Result {
    std::string text;
    std::optional<std::uint64_t> bad;
  };
  Result operator()(std::string_view bytes) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    Result r;
    r.text.resize(bytes.size() * 3 + 4);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* to = r.text.data();
    std::size_t to_left = r.text.size();
    if (iconv(cd_, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1)) {
      r.bad = static_cast<std::uint64_t>(in - bytes.data());
    }
    r.text.resize(r.text.size() - to_left);
    return r;
  }

 private:
  iconv_t cd_;
};

}  // namespace kirune::test
