// The language server's own parts: framing of the byte stream, and open
// texts (edits in place, line starts kept per edit, positions in UTF-16 and
// UTF-8 units). The protocol as a whole is tested over pipes (tests/lsp).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kirune/kirune.h"
#include "kirune/lsp/text.h"
#include "kirune/lsp/transport.h"

namespace {

using kirune::lsp::Encoding;
using kirune::lsp::FrameReader;
using kirune::lsp::LspPosition;
using kirune::lsp::OpenText;

// "body:…" for a frame, "problem" for bytes skipped.
std::vector<std::string> read_all(FrameReader& reader) {
  std::vector<std::string> out;
  while (auto f = reader.next()) out.push_back(f->problem.empty() ? "body:" + f->body : "problem");
  return out;
}

TEST(LspFraming, WholeOrByteByByteTheSameFrames) {
  struct Case {
    const char* what;
    std::string stream;
    std::vector<std::string> expected;
    std::size_t max_header = FrameReader::kMaxHeader;
    std::size_t max_body = FrameReader::kMaxBody;
  };
  const std::vector<Case> cases = {
      {"two frames", "Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]", {"body:{}", "body:[1]"}},
      {"other headers, any case", "Content-Type: application/vscode-jsonrpc\r\ncontent-length:  2 \r\n\r\n{}",
       {"body:{}"}},
      {"LF line ends", "Content-Length: 2\n\n{}", {"body:{}"}},
      {"an empty body", "Content-Length: 0\r\n\r\nContent-Length: 1\r\n\r\n1", {"body:", "body:1"}},
      {"junk before a frame", "garbage\r\nContent-Length: 1\r\n\r\nx", {"problem", "body:x"}},
      {"a body run into the next header", "Content-Type: x\r\n\r\n{\"a\": 1}Content-Length: 1\r\n\r\ny",
       {"problem", "body:y"}},
      {"a length that is no number", "Content-Length: 1x\r\n\r\nContent-Length: 1\r\n\r\nz", {"problem", "body:z"}},
      {"a length over twelve digits", "Content-Length: 9999999999999\r\n\r\n", {"problem"}},
      {"an oversized header", "X-Pad: " + std::string(100, 'a') + "\r\n\r\nContent-Length: 1\r\n\r\nw",
       {"problem", "body:w"}, 64},
      {"an oversized body is skipped as it comes", "Content-Length: 11\r\n\r\n0123456789AContent-Length: 1\r\n\r\nv",
       {"problem", "body:v"}, FrameReader::kMaxHeader, 10},
      {"a frame cut short waits", "Content-Length: 5\r\n\r\nabc", {}},
      {"junk that never ends a header", std::string(500, 'q'), {"problem"}, 64},
  };
  for (const Case& c : cases) {
    FrameReader whole(c.max_header, c.max_body);
    whole.feed(c.stream);
    EXPECT_EQ(read_all(whole), c.expected) << c.what;
    FrameReader bytewise(c.max_header, c.max_body);
    std::vector<std::string> got;
    for (const char b : c.stream) {
      bytewise.feed(std::string_view(&b, 1));
      for (std::string& s : read_all(bytewise)) got.push_back(std::move(s));
    }
    // Byte by byte a header over its cap is seen once, as it grows past it.
    EXPECT_EQ(got, c.expected) << c.what << " (byte by byte)";
  }
}

TEST(LspFraming, HeldBytesStayBounded) {
  // A stream of junk without line ends is dropped as it comes, keeping at
  // most a partial header name.
  FrameReader reader(64);
  for (int i = 0; i < 1000; ++i) {
    reader.feed(std::string(1000, 'j'));
    read_all(reader);
  }
  EXPECT_LT(reader.buffered(), 64u);
  reader.feed("Content-Length: 1\r\n\r\nk");
  EXPECT_EQ(read_all(reader), std::vector<std::string>{"body:k"});
}

// An independent reading of a client position: the text split at LF, CRLF
// and lone CR, then the line's characters counted one by one.
std::size_t reference_offset(const std::string& text, LspPosition at, Encoding encoding) {
  std::size_t start = 0;
  for (std::uint32_t line = 0; line < at.line; ++line) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) return text.size();
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  std::size_t end = text.find_first_of("\r\n", start);
  if (end == std::string::npos) end = text.size();
  std::size_t p = start;
  std::uint32_t units = 0;
  while (p < end) {
    const auto lead = static_cast<unsigned char>(text[p]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::uint32_t u = encoding == Encoding::utf8 ? static_cast<std::uint32_t>(n) : (n == 4 ? 2 : 1);
    if (units + u > at.character) break;
    units += u;
    p += n;
  }
  return p;
}

// Random edits at random places (past line ends, inside surrogate pairs and
// UTF-8 sequences, splitting and joining CRLF) keep the text what an
// independent model makes of it, and its line starts what a fresh reading
// finds.
TEST(LspText, EditsInPlaceMatchAModel) {
  const std::vector<std::string> pieces = {"a", "\n", "\r", "\r\n", "𠀋", "漢", "é", "［＃", "", "\r\n\r"};
  for (const Encoding encoding : {Encoding::utf16, Encoding::utf8}) {
    std::mt19937 random(20261215);
    OpenText text("一行目\r\n𠀋二行目\r三\n");
    std::string model = text.text();
    for (int step = 0; step < 3000; ++step) {
      const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
      const LspPosition a{pick(static_cast<std::uint32_t>(text.line_count()) + 1), pick(12)};
      const LspPosition b = pick(3) == 0 ? a : LspPosition{pick(static_cast<std::uint32_t>(text.line_count()) + 1), pick(12)};
      std::string with;
      for (std::uint32_t k = pick(3); k > 0; --k) with += pieces[pick(static_cast<std::uint32_t>(pieces.size()))];
      std::size_t x = reference_offset(model, a, encoding), y = reference_offset(model, b, encoding);
      if (y < x) std::swap(x, y);
      model.replace(x, y - x, with);
      text.replace(a, b, with, encoding);
      ASSERT_EQ(text.text(), model) << "step " << step;
      ASSERT_EQ(kirune::valid_utf8_length(text.text()), text.text().size()) << "step " << step;
      const OpenText fresh(model);
      ASSERT_EQ(text.line_count(), fresh.line_count()) << "step " << step;
      for (std::uint32_t l = 0; l < fresh.line_count(); ++l) {
        ASSERT_EQ(text.line_text(l), fresh.line_text(l)) << "step " << step << " line " << l;
      }
      if (model.size() > 400) {
        text.replace_all("x\r\ny");
        model = text.text();
      }
    }
  }
}

TEST(LspText, PositionsBothWays) {
  // A byte-order mark (the library does not count it), astral characters,
  // CRLF and a lone CR.
  const OpenText text("\xEF\xBB\xBF" "a𠀋b\r\n𠮟る\rc");
  struct Case {
    kirune::Position source;
    LspPosition utf16, utf8;
  };
  const std::vector<Case> cases = {
      {{1, 1}, {0, 1}, {0, 3}},   // a
      {{1, 2}, {0, 2}, {0, 4}},   // 𠀋
      {{1, 3}, {0, 4}, {0, 8}},   // b
      {{1, 4}, {0, 5}, {0, 9}},   // the line's end
      {{2, 2}, {1, 2}, {1, 4}},   // る
      {{2, 3}, {1, 3}, {1, 7}},
      {{3, 1}, {2, 0}, {2, 0}},   // after the lone CR
      {{3, 2}, {2, 1}, {2, 1}},
  };
  std::vector<kirune::Position> sources;
  for (const Case& c : cases) sources.push_back(c.source);
  const auto utf16 = text.client_positions(sources, Encoding::utf16);
  const auto utf8 = text.client_positions(sources, Encoding::utf8);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(utf16[i], cases[i].utf16) << i;
    EXPECT_EQ(utf8[i], cases[i].utf8) << i;
    EXPECT_EQ(text.source_position(cases[i].utf16, Encoding::utf16), cases[i].source) << i;
    EXPECT_EQ(text.source_position(cases[i].utf8, Encoding::utf8), cases[i].source) << i;
  }
  // Past the end of a line, and of the text, is its end.
  EXPECT_EQ(text.client_positions(std::vector<kirune::Position>{{1, 99}, {9, 9}}, Encoding::utf16),
            (std::vector<LspPosition>{{0, 5}, {2, 1}}));
  // Inside a surrogate pair is the pair's start.
  EXPECT_EQ(text.source_position({0, 3}, Encoding::utf16), (kirune::Position{1, 2}));
}

}  // namespace
