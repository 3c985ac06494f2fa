// Framing: bytes in, bodies out. Never reads a byte twice for more than
// one header's length: a problem moves the start past the bytes it read.
#include "kirune/lsp/transport.h"

#include <algorithm>
#include <cctype>

namespace kirune::lsp {
namespace {

constexpr std::string_view kContentLength = "Content-Length";

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

void FrameReader::feed(std::string_view bytes) {
  if (skip_body_ > 0) {
    const std::size_t dropped = std::min(skip_body_, bytes.size());
    skip_body_ -= dropped;
    bytes.remove_prefix(dropped);
  }
  // The read bytes go once they are half the buffer, so the buffer holds at
  // most about twice what is unread.
  if (start_ > 0 && start_ * 2 >= buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

void FrameReader::resynchronise(std::size_t from) {
  // `from` is past the start, so every problem moves reading on.
  const std::size_t next = buffer_.find(kContentLength, from);
  hunting_ = next == std::string::npos;
  if (!hunting_) {
    start_ = next;
    return;
  }
  // Keep only a tail that may be the first part of the next header's name.
  start_ = buffer_.size();
  for (std::size_t k = std::min(kContentLength.size() - 1, buffer_.size() - from); k > 0; --k) {
    if (std::string_view(buffer_).substr(buffer_.size() - k) == kContentLength.substr(0, k)) {
      start_ = buffer_.size() - k;
      break;
    }
  }
}

std::optional<Frame> FrameReader::next() {
  if (hunting_) resynchronise(start_);
  while (skip_body_ == 0 && !hunting_ && start_ < buffer_.size()) {
    // The header: lines up to an empty one.
    std::size_t line = start_;
    std::optional<std::size_t> length;
    std::string problem;
    std::size_t body = std::string::npos;
    while (true) {
      const std::size_t lf = buffer_.find('\n', line);
      if (lf == std::string::npos || lf - start_ >= max_header_) {
        if (buffer_.size() - start_ < max_header_) return std::nullopt;  // more to come
        problem = "header longer than " + std::to_string(max_header_) + " bytes";
        break;
      }
      const std::string_view text = trim(std::string_view(buffer_).substr(line, lf - line));
      line = lf + 1;
      if (text.empty()) {
        body = line;
        break;
      }
      const std::size_t colon = text.find(':');
      // A header name is a token; anything else (a body that ran into the
      // next header, say) is no header line.
      const bool token = colon != std::string_view::npos && colon > 0 &&
                         std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
                         });
      if (!token) {
        problem = "malformed header line";
        break;
      }
      if (!equal_ignoring_case(trim(text.substr(0, colon)), kContentLength)) continue;
      const std::string_view value = trim(text.substr(colon + 1));
      std::size_t n = 0;
      bool ok = !value.empty() && value.size() <= 12;
      for (const char c : value) {
        ok = ok && c >= '0' && c <= '9';
        if (ok) n = n * 10 + static_cast<std::size_t>(c - '0');
      }
      if (!ok) {
        problem = "Content-Length is not a number";
        break;
      }
      length = n;
    }
    if (!problem.empty()) {
      resynchronise(start_ + 1);
      return Frame{{}, std::move(problem)};
    }
    if (!length) {
      start_ = body;
      resynchronise(body);
      return Frame{{}, "header without Content-Length"};
    }
    if (*length > max_body_) {
      const std::size_t here = buffer_.size() - body;
      const std::size_t dropped = std::min(here, *length);
      skip_body_ = *length - dropped;
      start_ = body + dropped;
      return Frame{{}, "body of " + std::to_string(*length) + " bytes is over the limit"};
    }
    if (buffer_.size() - body < *length) return std::nullopt;
    Frame f{buffer_.substr(body, *length), {}};
    start_ = body + *length;
    return f;
  }
  return std::nullopt;
}

std::string framed(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace kirune::lsp
