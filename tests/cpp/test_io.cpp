// The input layer: encoding detection and decoding, zip archives in memory
// and their limits, illustration lookup, whole-file reads and atomic output
// files.
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures.h"
#include "command.h"
#include "iconv_cp932.h"
#include "kirune/io/archive.h"
#include "kirune/io/decode.h"
#include "kirune/io/files.h"
#include "kirune/io/images.h"

namespace {

using kirune::io::Archive;
using kirune::io::ArchiveLimits;
using kirune::io::decode;
using kirune::io::Encoding;
using kirune::test::make_zip;
using kirune::test::ZipEntry;

namespace fs = std::filesystem;

using kirune::test::slurp;

struct TempDir {
  fs::path path;
  TempDir() : path(fs::temp_directory_path() / ("kirune_io_" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

TEST(Decode, ChoosesTheEncodingByTheBytesAndNamesTheFirstBadByte) {
  struct Row {
    std::string bytes;
    Encoding asked;
    std::string text;   // expected UTF-8, when decodable
    Encoding used;      // what the bytes were read as
    std::string error;  // expected message, when not
  };
  const std::string kana(100, '\xB1');  // half-width ｱ: one byte in, three out
  std::string kana_utf8;
  for (int i = 0; i < 100; ++i) kana_utf8 += "\xEF\xBD\xB1";
  const Row rows[] = {
      {"", Encoding::automatic, "", Encoding::utf8, ""},
      {"abc\r\n", Encoding::automatic, "abc\r\n", Encoding::utf8, ""},
      {"\xEF\xBB\xBF\xE6\xBC\xA2", Encoding::automatic, "\xEF\xBB\xBF\xE6\xBC\xA2", Encoding::utf8, ""},
      // 漢字 and ｜ in CP932; CRLF stays for the sanitizer
      {"\x8A\xBF\x8E\x9A\x81\x62\r\n", Encoding::automatic, "\xE6\xBC\xA2\xE5\xAD\x97\xEF\xBD\x9C\r\n",
       Encoding::cp932, ""},
      {kana, Encoding::automatic, kana_utf8, Encoding::cp932, ""},
      {"\xC3", Encoding::automatic, "\xEF\xBE\x83", Encoding::cp932, ""},  // a lone ﾃ, not cut UTF-8
      {"abc", Encoding::cp932, "abc", Encoding::cp932, ""},
      {"ok\xFF", Encoding::automatic, "", Encoding::utf8, "not valid UTF-8 or CP932 at line 1, column 3 (byte offset 2)"},
      // CP932 reads further (to 0xFF), so its place is the one named, in its characters
      {"\x82\xA0\r\n\x82\xA2\xFF", Encoding::automatic, "", Encoding::utf8,
       "not valid UTF-8 or CP932 at line 2, column 2 (byte offset 6)"},
      // UTF-8 reads further: あいう then a stray 0x81; CP932 stops at 0x86 0x81
      {"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\x81", Encoding::automatic, "", Encoding::utf8,
       "not valid UTF-8 or CP932 at line 1, column 4 (byte offset 9)"},
      // a byte-order mark rules CP932 out, and is not a column
      {"\xEF\xBB\xBFok\rx\xC3", Encoding::automatic, "", Encoding::utf8,
       "not valid UTF-8 at line 2, column 2 (byte offset 7)"},
      {"\x8A\xBF", Encoding::utf8, "", Encoding::utf8, "not valid UTF-8 at line 1, column 1 (byte offset 0)"},
      {"\xE3\x81\x82", Encoding::cp932, "", Encoding::utf8, "not valid CP932 at line 1, column 2 (byte offset 2)"},
      {"a\x80", Encoding::cp932, "", Encoding::utf8, "not valid CP932 at line 1, column 2 (byte offset 1)"},
  };
  std::string buffer = "old contents";
  for (const Row& row : rows) {
    const kirune::io::Decoded d = decode(row.bytes, row.asked, buffer);
    if (row.error.empty()) {
      ASSERT_FALSE(d.error) << row.bytes << ": " << d.error->message;
      EXPECT_EQ(d.text, row.text) << row.bytes;
      EXPECT_EQ(d.encoding, row.used) << row.bytes;
      // UTF-8 is read where it lies; CP932 is converted into the buffer.
      EXPECT_EQ(d.text.data(), row.used == Encoding::utf8 ? row.bytes.data() : buffer.data()) << row.bytes;
    } else {
      ASSERT_TRUE(d.error) << row.bytes;
      EXPECT_EQ(d.error->message, row.error);
      EXPECT_TRUE(d.text.empty());
    }
  }
}

// With replacement, each invalid sequence of the encoding that reads
// further is one U+FFFD, and its place is kept.
TEST(Decode, InvalidSequencesReplaced) {
  using kirune::io::Place;
  const std::string r = "\xEF\xBF\xBD";
  struct Row {
    std::string bytes;
    Encoding asked;
    std::string text;
    Encoding read_as;
    std::vector<Place> replaced;
  };
  const Row rows[] = {
      {"ok", Encoding::automatic, "ok", Encoding::utf8, {}},
      // UTF-8: a stray byte, a cut sequence (one replacement for its longest prefix), a surrogate
      {"a\xFF\n\xE6\x97x\xED\xA0\x80", Encoding::automatic, "a" + r + "\n" + r + "x" + r + r + r, Encoding::utf8,
       {{1, 1, 2}, {3, 2, 1}, {6, 2, 3}, {7, 2, 4}, {8, 2, 5}}},
      // CP932 with an unassigned code (0xEB 0x81): one character, one replacement
      {"\x82\xA0\r\n\xEB\x81\x82\xA2\x81", Encoding::automatic, "\xE3\x81\x82\r\n" + r + "\xE3\x81\x84" + r,
       Encoding::cp932, {{4, 2, 1}, {8, 2, 3}}},
      {"\xEF\xBB\xBF\x82\xA0", Encoding::automatic, "\xEF\xBB\xBF" + r + r, Encoding::utf8, {{3, 1, 1}, {4, 1, 2}}},
      // line ends counted across replacements: a CR then a replacement, an LF after it; a CRLF once
      {"a\r\xFF\nb\xFF", Encoding::automatic, "a\r" + r + "\nb" + r, Encoding::utf8, {{2, 2, 1}, {5, 3, 2}}},
      {"a\r\n\xFF\r\n\xFF", Encoding::automatic, "a\r\n" + r + "\r\n" + r, Encoding::utf8, {{3, 2, 1}, {6, 3, 1}}},
  };
  std::string buffer;
  for (const Row& row : rows) {
    const kirune::io::Decoded d = decode(row.bytes, row.asked, buffer, true);
    EXPECT_FALSE(d.error.has_value()) << row.bytes;
    EXPECT_EQ(d.text, row.text) << row.bytes;
    EXPECT_EQ(d.encoding, row.read_as) << row.bytes;
    EXPECT_EQ(d.replaced, row.replaced) << row.bytes;
  }
}

// The table decoder reads code page 932 exactly as the C library's converter
// does: every byte alone, every lead byte with every trail byte (the
// user-defined area 0xF040–0xF9FC and the unassigned pairs among them), each
// lead byte cut off by the end, and each between ASCII neighbours, so a stop
// is reported at the same offset.
TEST(Decode, Cp932TablesAgreeWithTheCLibraryOnEveryPair) {
  kirune::test::IconvCp932 reference;
  std::string ours;
  std::size_t pairs = 0, user_defined = 0;
  auto agree = [&](const std::string& bytes) -> bool {
    const auto expected = reference(bytes);
    const std::optional<std::uint64_t> bad = kirune::io::cp932_to_utf8(bytes, ours);
    EXPECT_EQ(bad, expected.bad) << testing::PrintToString(bytes);
    if (!bad && !expected.bad) {
      EXPECT_EQ(ours, expected.text) << testing::PrintToString(bytes);
    }
    return !bad;
  };
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    agree(one);
    agree("a" + one + "b");
    for (int t = 0; t < 256; ++t) {
      const std::string two = one + static_cast<char>(t);
      if (agree(two) && b >= 0x80 && (b < 0xA1 || b > 0xDF)) {
        ++pairs;
        if (b >= 0xF0 && b <= 0xF9) ++user_defined;
      }
      agree("x" + two + "\n");
    }
  }
  // Pairs with a character: JIS X 0208's 6,879, NEC's row 13 (83), the two
  // IBM extension sets (374 and 388) and the user-defined area's 1,880.
  EXPECT_EQ(pairs, 9604u);
  EXPECT_EQ(user_defined, 1880u);
}

// Long runs take the decoder's two-pairs-at-a-time loop: every pair with a
// character in one text (the user-defined area and unassigned codes among
// them), at both alignments, then runs of kana with a fault placed at each of
// the bytes such a step reads (an unassigned pair, a lone lead byte, a
// half-width kana, ASCII, a byte that is no character, a trail out of range),
// inside the text and cut off at its end: each stop is the one the C library
// reports.
TEST(Decode, Cp932RunsOfPairsAgreeWithTheCLibrary) {
  kirune::test::IconvCp932 reference;
  std::string ours;
  auto agree = [&](const std::string& bytes) {
    const auto expected = reference(bytes);
    const std::optional<std::uint64_t> bad = kirune::io::cp932_to_utf8(bytes, ours);
    EXPECT_EQ(bad, expected.bad) << testing::PrintToString(bytes);
    if (!bad && !expected.bad) {
      EXPECT_EQ(ours, expected.text) << testing::PrintToString(bytes);
    }
  };
  std::string every;
  for (int b = 0x81; b <= 0xFC; ++b) {
    for (int t = 0x40; t <= 0xFC; ++t) {
      const std::string two{static_cast<char>(b), static_cast<char>(t)};
      if (!reference(two).bad) every += two;
    }
  }
  agree(every);
  agree("a" + every);
  std::string kana;
  for (int k = 0; k < 12; ++k) kana += "\x82\xA0";  // あ
  for (const std::string fault : {"\x85\x40", "\x82", "\xB1", "a", "\xFD", "\x81\x7F"}) {
    for (std::size_t at = 0; at < 12; ++at) {
      std::string text = kana;
      text.replace(at + 4, fault.size(), fault);
      agree(text);
      agree(text.substr(0, at + 4 + fault.size()));
    }
  }
}

TEST(Decode, EveryTwinOfTheSamplesDecodesToItsSource) {
  for (const char* sample : {"sample.txt", "every-construct.txt"}) {
    const std::string utf8 = slurp(fs::path(KIRUNE_SAMPLES_DIR) / sample);
    const std::string sjis = kirune::test::to_cp932(utf8);
    ASSERT_NE(sjis, utf8);
    std::string buffer;
    const kirune::io::Decoded d = decode(sjis, Encoding::automatic, buffer);
    ASSERT_FALSE(d.error) << sample << ": " << d.error->message;
    EXPECT_EQ(d.encoding, Encoding::cp932);
    EXPECT_EQ(d.text, utf8) << sample;
  }
}

TEST(Archive, ListsMembersAndReadsThem) {
  const std::string text = "\xEF\xBD\x9C\xE5\x90\xBE\xE8\xBC\xA9\xE3\x80\x8A\xE3\x82\x8F\xE3\x80\x8B\n";
  const std::string zip = make_zip({
      {"work/", ""},
      {"work/a.txt", text},
      {"work/B.TXT", "b", false},
      {"work/fig.png", std::string(300, '\x89'), false},
      {"\x8A\xBF\x8E\x9A\\c.txt", "c"},  // a CP932 name with a Windows separator: 漢字/c.txt
  });
  std::string why;
  const std::unique_ptr<Archive> archive = Archive::open(zip, why);
  ASSERT_TRUE(archive) << why;
  std::string listing;
  for (const kirune::io::Member& m : archive->members()) {
    listing += m.name + (m.is_text ? " text " : " other ") + std::to_string(m.size) + "\n";
  }
  EXPECT_EQ(listing,
            "work/a.txt text 19\nwork/B.TXT text 1\nwork/fig.png other 300\n"
            "\xE6\xBC\xA2\xE5\xAD\x97/c.txt text 1\n");
  std::string out;
  ASSERT_TRUE(archive->read(*archive->find("work/a.txt"), out, why)) << why;
  EXPECT_EQ(out, text);
  ASSERT_TRUE(archive->read(*archive->find("\xE6\xBC\xA2\xE5\xAD\x97/c.txt"), out, why)) << why;
  EXPECT_EQ(out, "c");
  EXPECT_EQ(archive->find("work/missing.png"), nullptr);

  const kirune::io::ArchiveImages images(*archive, "work/a.txt");
  EXPECT_EQ(images.read("fig.png"), std::string(300, '\x89'));
  EXPECT_EQ(images.read("./fig.png"), std::string(300, '\x89'));
  EXPECT_EQ(images.read("../work/fig.png"), std::string(300, '\x89'));
  EXPECT_EQ(images.read("../../work/fig.png"), std::nullopt);  // above the archive's root
  EXPECT_EQ(images.read("/work/fig.png"), std::nullopt);
  EXPECT_EQ(images.read("missing.png"), std::nullopt);
}

TEST(Archive, RefusesBrokenArchivesAndMembersOverTheLimits) {
  const std::string good = make_zip({{"a.txt", "plain text, not very repetitive"}});
  const std::string zeros = make_zip({{"a.txt", "x"}, {"zeros.bin", std::string(10 << 20, '\0')}});
  struct Row {
    std::string name, bytes;
    ArchiveLimits limits;
    std::string why;
  };
  const Row rows[] = {
      {"truncated", good.substr(0, good.size() / 2), {}, "not a zip archive"},
      {"not a zip", "just text", {}, "not a zip archive"},
      {"10 MB of zeros", zeros, {}, "member zeros.bin would expand beyond 200x its compressed size"},
      {"over the total", make_zip({{"a.txt", std::string(600, 'a'), false}, {"b.txt", std::string(600, 'b'), false}}),
       {1024, 200}, "members would expand beyond 1024 bytes in total"},
  };
  for (const Row& row : rows) {
    std::string why;
    EXPECT_EQ(Archive::open(row.bytes, why, row.limits), nullptr) << row.name;
    EXPECT_EQ(why, row.why) << row.name;
  }
  // Under the floor the ratio does not count: an ordinary short text that
  // compresses 220 times over opens.
  std::string repetitive;
  while (repetitive.size() < 34'000) repetitive += "［＃改ページ］\n";
  const std::string small = make_zip({{"a.txt", repetitive}});
  std::string why;
  const std::unique_ptr<Archive> archive = Archive::open(small, why);
  ASSERT_TRUE(archive) << why;
  EXPECT_GT(archive->members()[0].size / archive->members()[0].compressed_size, 200u);
}

TEST(Archive, ReadingStopsAtTheDeclaredSize) {
  // The headers claim 10 bytes; the stream inflates to 1000.
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string zip = kirune::test::with_declared_size(make_zip({{"a.txt", text}}), 10);
  std::string why;
  const std::unique_ptr<Archive> archive = Archive::open(zip, why);
  ASSERT_TRUE(archive) << why;
  ASSERT_EQ(archive->members().at(0).size, 10u);
  std::string out = "stale";
  EXPECT_FALSE(archive->read(archive->members()[0], out, why));
  EXPECT_EQ(why, "member a.txt expands beyond its declared size");
  EXPECT_EQ(out, "");
}

TEST(Images, JoinRelativeStaysUnderItsRoot) {
  struct Row {
    std::string folder, relative;
    std::optional<std::string> joined;
  };
  const Row rows[] = {
      {"", "fig.png", "fig.png"},
      {"work/", "img/fig.png", "work/img/fig.png"},
      {"work", ".//img/./fig.png", "work/img/fig.png"},
      {"work/", "..\\fig.png", "fig.png"},
      {"work/", "../../fig.png", std::nullopt},
      {"", "../fig.png", std::nullopt},
      {"work/", "/etc/passwd", std::nullopt},
      {"work/", "", std::nullopt},
      {"work/", "img/..", "work"},
      {"", ".", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(kirune::io::join_relative(row.folder, row.relative), row.joined) << row.folder << " + " << row.relative;
  }
}

TEST(Files, DirectoryImagesReadOnlyBelowTheirFolder) {
  TempDir dir;
  fs::create_directories(dir.path / "text" / "img");
  std::ofstream(dir.path / "text" / "img" / "fig.png", std::ios::binary) << "PNG";
  std::ofstream(dir.path / "secret", std::ios::binary) << "no";
  std::ofstream(dir.path / "text" / "big.png", std::ios::binary) << std::string(100, 'x');
  const kirune::io::DirectoryImages images(dir.path / "text", 99);
  EXPECT_EQ(images.read("img/fig.png"), "PNG");
  EXPECT_EQ(images.read("../secret"), std::nullopt);
  EXPECT_EQ(images.read((dir.path / "secret").string()), std::nullopt);
  EXPECT_EQ(images.read("big.png"), std::nullopt);  // over the size limit
  EXPECT_EQ(images.read("img"), std::nullopt);      // a folder
  // What links lead to counts: outside the folder, or not a regular file, is
  // refused at once (a FIFO would block a plain read; /dev/zero never ends).
  fs::create_symlink(dir.path / "secret", dir.path / "text" / "link.png");
  fs::create_symlink("img/fig.png", dir.path / "text" / "inside.png");
  fs::create_symlink("/dev/zero", dir.path / "text" / "zero.png");
  ASSERT_EQ(::mkfifo((dir.path / "text" / "fifo.png").c_str(), 0600), 0);
  EXPECT_EQ(images.read("link.png"), std::nullopt);
  EXPECT_EQ(images.read("inside.png"), "PNG");
  EXPECT_EQ(images.read("zero.png"), std::nullopt);
  EXPECT_EQ(images.read("fifo.png"), std::nullopt);
  EXPECT_EQ(kirune::io::DirectoryImages(dir.path / "text").read("zero.png"), std::nullopt);
}

TEST(Files, AtomicFileAppearsWholeOrNotAtAll) {
  TempDir dir;
  const fs::path dest = dir.path / "out.html";
  {
    kirune::io::AtomicFile f(dest);
    ASSERT_TRUE(f.ok()) << f.error();
    f.write("<p>a</p>\n");
    EXPECT_FALSE(fs::exists(dest));  // nothing at the name until commit
    EXPECT_TRUE(fs::is_empty(dir.path));  // nor at any other: the file has no name yet
    f.write("<p>b</p>\n");
    ASSERT_TRUE(f.commit()) << f.error();
  }
  EXPECT_EQ(slurp(dest), "<p>a</p>\n<p>b</p>\n");
  EXPECT_EQ(fs::status(dest).permissions() & fs::perms::all,
            static_cast<fs::perms>(kirune::io::output_file_mode()));  // as any new file gets
  {
    kirune::io::AtomicFile f(dest);  // replaced only on commit; dropped here
    f.write("partial");
  }
  EXPECT_EQ(slurp(dest), "<p>a</p>\n<p>b</p>\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"out.html"});  // no temporary left

  kirune::io::AtomicFile nowhere(dir.path / "missing" / "out.html");
  EXPECT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(), "No such file or directory");
  EXPECT_FALSE(nowhere.commit());
  EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

TEST(Files, ReadFileReportsTheReason) {
  TempDir dir;
  std::ofstream(dir.path / "f", std::ios::binary) << "12345";
  std::string out, why;
  EXPECT_TRUE(kirune::io::read_file((dir.path / "f").string(), out, why));
  EXPECT_EQ(out, "12345");
  EXPECT_FALSE(kirune::io::read_file((dir.path / "f").string(), out, why, 4));
  EXPECT_EQ(why, "larger than 4 bytes");
  EXPECT_FALSE(kirune::io::read_file(dir.path.string(), out, why));
  EXPECT_EQ(why, "Is a directory");
  EXPECT_FALSE(kirune::io::read_file((dir.path / "none").string(), out, why));
  EXPECT_EQ(why, "No such file or directory");
}

// A file of unknown size (a pipe) grows the buffer as it comes, keeping what
// came before; the cap holds there too.
TEST(Files, ReadFileFromAPipeGrowsKeepingTheBytes) {
  TempDir dir;
  const std::string fifo = (dir.path / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader stops at the cap; the writer then gets an error, not a signal.
  struct IgnoreSigpipe {
    void (*before)(int) = ::signal(SIGPIPE, SIG_IGN);
    ~IgnoreSigpipe() { ::signal(SIGPIPE, before); }
  } ignore_sigpipe;
  std::string sent;
  for (int i = 0; sent.size() < 300000; ++i) sent += std::to_string(i) + ",";
  for (const std::uint64_t cap : {std::uint64_t{1} << 20, std::uint64_t{200000}}) {
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << sent; });
    kirune::io::ByteBuffer got;
    std::string why;
    const bool ok = kirune::io::read_file(fifo, got, why, cap);
    writer.join();
    if (cap > sent.size()) {
      EXPECT_TRUE(ok) << why;
      EXPECT_EQ(got.view(), sent);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(why, "larger than 200000 bytes");
      EXPECT_EQ(got.size(), 0u);
    }
  }
}

}  // namespace
