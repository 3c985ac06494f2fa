// The kirune command run as a separate process: outputs, exit status and the
// one-line error for unusable files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "command.h"
#include "kirune/kirune.h"

namespace {

// An argument error: the reason, then where the usage is.
std::string usage(const std::string& why, const std::string& help = "kirune --help") {
  // Builds the exact text the tests compare standard error with, so a change in the command's
  // wording or quoting has to be made here too. Mistakes found after a subcommand is known point
  // at that subcommand's help, so callers pass for example "kirune html --help"; the default is
  // for errors before that point.
  return "kirune: " + why + "\nRun '" + help + "' for usage.\n";
}

using kirune::test::Outcome;
using kirune::test::slurp;

// Runs the command in `cwd` (default: the test's own).
Outcome run(const std::string& args, const std::string& stdin_text = "", const std::string& cwd = ".") {
  // The arguments are one string, split as a command line would be: a value with special
  // characters needs its own quotes, as in --title "<T&>" below. Relative paths in it are resolved
  // against `cwd`.
  return kirune::test::run_command(KIRUNE_CLI_PATH, args, stdin_text, cwd);
}

// In a folder of this process's own, so suites run side by side do not
// write each other's files.
std::string write_temp(const std::string& name, const std::string& bytes) {
  const auto dir = std::filesystem::temp_directory_path() / ("kirune_cli_in_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // and the file closed before a command can open it. Binary mode keeps line endings and invalid
  // bytes as given.
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

// Both subcommands print one JSON document per input and exit with 0 even when they report an
// error in the text; compare check, which exits with 1 for such a text.
TEST(Cli, PairsAndDiagnosticsOfFilesAndStdin) {
  const std::string a = write_temp("kirune_cli_a.txt", "\xEF\xBC\xBB\xEF\xBC\x83x\xEF\xBC\xBD");  // ［＃x］
  const std::string b = write_temp("kirune_cli_b.txt", "\xE3\x80\x8D");                            // 」
  // The two adjacent literals join to {"schema_version":1,"data":[]}, the document for an input
  // with nothing to list.
  const std::string empty = R"({"schema_version":1,"data":[])" "}";
  Outcome r = run("pairs " + a + " " + b);
  EXPECT_EQ(r.status, 0);
  // Offsets are bytes of UTF-8: ［ takes 0 to 3, ＃ 3 to 6, x 6 to 7 and ］ 7 to 10, so the pair is
  // 0-3 and 7-10. The second file's lone 」 forms no pair, and its empty document follows directly,
  // with no separator between the two.
  EXPECT_EQ(r.out, R"({"schema_version":1,"data":[{"kind":"bracket","open":{"start":0,"end":3},"close":{"start":7,"end":10}}]})" + empty);
  EXPECT_EQ(r.err, "");
  r = run("diagnostics", "\xE3\x80\x8D");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({"schema_version":1,"data":[{"kind":"unmatched_close","severity":"error","source":"source","span":{"start":0,"end":3}}]})");
  r = run(std::string("diagnostics ") + KIRUNE_SAMPLE_PATH);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, empty);  // the bundled sample is well formed
}

// One source goes through three subcommands to show what each does with CRLF, markup characters
// and an unclosed ［, which stays plain text. Empty input is valid and gives empty output.
TEST(Cli, HtmlSerializeAndNodes) {
  const std::string src = "a\r\n\r\n<b>\xEF\xBC\xBB";  // a CRLF CRLF <b>［
  Outcome r = run("html", src);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "<p>a</p>\n<p>&lt;b&gt;\xEF\xBC\xBB</p>\n");
  r = run("serialize", src);
  // The line endings come back as plain line feeds, and no line feed is added at the end, unlike
  // the HTML, whose last paragraph ends in one.
  EXPECT_EQ(r.out, "a\n\n<b>\xEF\xBC\xBB");
  r = run("nodes", src);
  // No construct was recognised, so the list is empty: paragraphs, escaped characters and the
  // stray bracket do not count as nodes.
  EXPECT_EQ(r.out, R"({"schema_version":1,"data":[])" "}");
  r = run("html", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  r = run("html --standalone --vertical --title \"<T&>\"", "a");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n")) << r.out;
  EXPECT_NE(r.out.find("<title>&lt;T&amp;&gt;</title>"), std::string::npos);
  // The title is escaped in the heading as it is in the head's title element. With a title and no
  // author given, the title page holds the heading alone.
  EXPECT_NE(r.out.find("<body class=\"kirune-page kirune-vertical\">\n<main class=\"kirune-text\">\n"
                       "<section class=\"kirune-title-page\">\n<h1 class=\"kirune-title\">&lt;T&amp;&gt;</h1>\n</section>\n"
                       "<p>a</p>\n</main>"),
            std::string::npos);
  EXPECT_NE(r.out.find("text-emphasis-style"), std::string::npos);  // the stylesheet is inline
}

TEST(Cli, PlainTextOnStandardOutput) {
  // The ruby stands inside a quotation, which is where lenient and strict reading differ; the
  // annotation after the quotation is markup in both and so disappears from each output.
  const std::string src = "題\n著者\n\n「本文《ほんぶん》」［＃「本文」に傍点］\n\n底本：見本\n";
  Outcome r = run("text", src);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "題\n著者\n\n「本文」\n\n底本：見本\n");  // lenient: markup inside the quotation
  r = run("text --ruby=paren --body-only", src);
  // Only the body is left: the title and author lines before it and the 底本 block after it are
  // dropped, while the blank line that closed the body stays.
  EXPECT_EQ(r.out, "「本文（ほんぶん）」\n\n");
  r = run("text --strict", src);
  // In strict reading a quotation is literal, so the ruby marks come through as ordinary
  // characters.
  EXPECT_EQ(r.out, "題\n著者\n\n「本文《ほんぶん》」\n\n底本：見本\n");
  // An unknown value for --ruby is an argument error, found before any text is written to standard
  // output.
  r = run("text --ruby=kana", src);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
}

// Follows the choice of where a book goes: standard output for one input when it is not a
// terminal, NAME.epub in the current folder for several, or the file named with -o. The cases
// share one folder and build on files left by earlier ones, so their order matters.
TEST(Cli, BooksAreFilesBesideOrNamed) {
  const auto dir = std::filesystem::temp_directory_path() / ("kirune_cli_books_" + std::to_string(::getpid()));
  // Process ids are reused, and a book.epub left by an earlier run would upset the checks that no
  // such file was made.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "texts");
  std::ofstream(dir / "texts" / "book.txt", std::ios::binary)
      << "本の題\n書き手\n\n［＃挿絵（fig.png）入る］\n［＃挿絵（gone.png）入る］\n";
  // A 1×1 PNG's signature and header, enough to be taken for one.
  std::ofstream(dir / "texts" / "fig.png", std::ios::binary)
      << std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xDE", 33);
  // Names the text by the path given on the command line. Only gone.png is reported, since fig.png
  // lies beside the text, and a missing illustration leaves the exit status at 0.
  const std::string warning = "kirune: texts/book.txt: warning: illustration gone.png not found\n";

  // One book, standard output not a terminal: the book goes there.
  Outcome r = run("epub texts/book.txt", "", dir.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, warning);
  // A ZIP local file header is 30 bytes long, followed by the entry's name. The 8 bytes of
  // "mimetype" and the 20 of "application/epub+zip" make 28, so this holds only if that entry
  // comes first, uncompressed and with no extra field, as EPUB requires.
  EXPECT_EQ(r.out.substr(30, 28), "mimetypeapplication/epub+zip");
  // Entry names stand uncompressed in a ZIP archive, so a search of the raw bytes finds them.
  EXPECT_NE(r.out.find("images/image001.png"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "book.epub"));
  r = run("epub -", "本文", dir.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(30, 28), "mimetypeapplication/epub+zip");

  // Several: NAME.epub each in the current folder, each named on stderr.
  std::filesystem::create_directories(dir / "more");
  std::ofstream(dir / "more" / "other.txt", std::ios::binary) << "本文\n";
  std::ofstream(dir / "more" / "book.txt", std::ios::binary) << "別の本\n";
  // Outputs take the input's base name and land in the current folder, not beside the texts, so
  // texts/book.txt becomes book.epub.
  r = run("epub texts/book.txt more/other.txt", "", dir.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, warning + "kirune: wrote book.epub\nkirune: wrote other.epub\n");
  const std::string book = slurp(dir / "book.epub");
  EXPECT_EQ(book.substr(30, 28), "mimetypeapplication/epub+zip");
  EXPECT_NE(book.find("images/image001.png"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "other.epub"));
  // Two texts of one name would write one file: refused before any is written.
  std::filesystem::remove(dir / "book.epub");
  // Both inputs reduce to book.epub. The file from the previous case was removed just above, so
  // its absence afterwards shows that the clash was found before the first book was written.
  r = run("epub texts/book.txt more/book.txt", "", dir.string());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kirune: more/book.txt: same output book.epub as texts/book.txt\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "book.epub"));

  r = run("epub -o named.epub --horizontal texts/book.txt", "", dir.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, warning);
  EXPECT_TRUE(std::filesystem::exists(dir / "named.epub"));

  // With several inputs each book is named after its file, and standard input has no name to take.
  r = run("epub texts/book.txt -", "本文", dir.string());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, usage("an EPUB from standard input needs -o OUT.epub or standard output redirected",
                         "kirune epub --help"));

  r = run("html --standalone texts/book.txt", "", dir.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, warning);
  EXPECT_NE(r.out.find("<h1 class=\"kirune-title\">本の題</h1>\n<p class=\"kirune-author\">書き手</p>"),
            std::string::npos);
  // The image is found beside the text in texts/, although the command runs one folder up. Its 33
  // bytes encode to exactly 44 base64 characters without padding, so the closing quote can be part
  // of the match.
  EXPECT_NE(r.out.find("<img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1Pe\""),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

// -o names the output's file for one input, and a folder otherwise.
TEST(Cli, OutputFileOrFolder) {
  namespace fs = std::filesystem;
  const auto dir = fs::temp_directory_path() / ("kirune_cli_output_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "texts");
  // Exists before the command runs, which is what makes "-o there" mean a folder, while "-o plain"
  // with the same single input makes a file.
  fs::create_directories(dir / "there");
  std::ofstream(dir / "a.txt", std::ios::binary) << "「今日《こんにち》」\n";
  std::ofstream(dir / "b.txt", std::ios::binary) << "本文\n";
  std::ofstream(dir / "texts" / "c.txt", std::ios::binary) << "本文\n";
  const std::string lenient_a = "<p>「<ruby>今日<rp>(</rp><rt>こんにち</rt><rp>)</rp></ruby>」</p>\n";
  struct Row {
    std::string args;
    int status;
    std::vector<std::string> files;  // made below dir, with the first one's bytes checked
    std::string first_bytes, err;
  };
  // The rows run in this order in one folder, so their output names must stay distinct. "-o -"
  // creates a file literally called "-" and does not mean standard output. A name with an
  // extension, such as both.html, is refused where a folder is needed, while one without, such as
  // several, becomes the folder.
  const Row rows[] = {
      // One input: the file, read leniently, with no batch summary.
      {"html -o out.html a.txt", 0, {"out.html"}, lenient_a, ""},
      {"html -o plain a.txt", 0, {"plain"}, lenient_a, ""},
      {"html --strict -o strict.html a.txt", 0, {"strict.html"}, "<p>「今日《こんにち》」</p>\n", ""},
      {"text -o - a.txt", 0, {"-"}, "「今日」\n", ""},
      // A folder: several inputs, a trailing slash, an existing folder, a folder input.
      {"html -o several a.txt b.txt", 0, {"several/a.html", "several/b.html"}, lenient_a,
       "kirune: converted 2 of 2 texts, 0 failed\n"},
      {"html -o slash/ a.txt", 0, {"slash/a.html"}, lenient_a, "kirune: converted 1 of 1 texts, 0 failed\n"},
      {"html -o there a.txt", 0, {"there/a.html"}, lenient_a, "kirune: converted 1 of 1 texts, 0 failed\n"},
      {"html -o tree texts", 0, {"tree/c.html"}, "<p>本文</p>\n", "kirune: converted 1 of 1 texts, 0 failed\n"},
      // One file's name for several texts.
      {"html -o both.html a.txt b.txt", 2, {}, "",
       usage("-o both.html names one file, but there are several inputs; end it with / for a folder of outputs",
             "kirune html --help")},
      {"html -o tree.html texts", 2, {}, "",
       usage("-o tree.html names one file, but a folder holds many texts; end it with / for a folder of outputs",
             "kirune html --help")},
      {"html -o a.html a.txt b.txt", 2, {}, "",
       usage("-o a.html names one file, but there are several inputs; end it with / for a folder of outputs",
             "kirune html --help")},
      // Never over the input.
      {"serialize -o a.txt a.txt", 2, {}, "", "kirune: a.txt: the output would replace the input\n"},
  };
  for (const Row& row : rows) {
    const Outcome r = run(row.args, "", dir.string());
    EXPECT_EQ(r.status, row.status) << row.args;
    EXPECT_EQ(r.err, row.err) << row.args;
    // Holds for accepted and refused rows alike, since the outputs go to files and the messages to
    // standard error.
    EXPECT_EQ(r.out, "") << row.args;
    for (const std::string& f : row.files) EXPECT_TRUE(fs::is_regular_file(dir / f)) << row.args << ": " << f;
    // Refused rows list no files; for them only the status and message are compared here, and the
    // checks after the loop confirm that nothing was created.
    if (!row.files.empty()) {
      EXPECT_EQ(slurp(dir / row.files[0]), row.first_bytes) << row.args;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "both.html"));
  EXPECT_FALSE(fs::exists(dir / "tree.html"));
  // The refused serialize row must leave its input as it was, not emptied by opening it for
  // writing.
  EXPECT_EQ(slurp(dir / "a.txt"), "「今日《こんにち》」\n");
  // From standard input too.
  Outcome r = run("html -o stdin.html", "本文", dir.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(slurp(dir / "stdin.html"), "<p>本文</p>\n");
  fs::remove_all(dir);
}

TEST(Cli, VersionAndHelpSayWhatEachSubcommandTakes) {
  Outcome r = run("--version", "");
  EXPECT_EQ(r.status, 0);
  // The expected number comes from the library this test is linked with, so the command must
  // report the same version.
  EXPECT_EQ(r.out, "kirune " + std::string(kirune::version()) + "\n");

  r = run("--help", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Outputs appear whole or not at all."), std::string::npos);  // the long explanation, once
  struct Row {
    std::string subcommand;
    std::vector<std::string> present, absent;
  };
  // A subcommand may appear twice to cover more options. The absent lists keep options of one
  // subcommand from showing up in the help of another that does not accept them.
  const Row rows[] = {
      {"check", {"--format", "--werror", "-j,--jobs"}, {"--output-dir", "--quiet", "--standalone"}},
      {"check", {"--notes", "--min-severity", "lenient reading (the default)"}, {"--vertical"}},
      {"epub", {"FILE|DIR", "--horizontal", "--vertical"}, {"--standalone", "--ruby"}},
      {"text", {"--ruby", "--body-only", "-o,--output", "lenient reading (the default)"}, {"--standalone", "--horizontal"}},
      {"html", {"--standalone", "--vertical", "--horizontal", "the default of the C++ library and the Python module"},
       {"--ruby", "--werror"}},
  };
  for (const Row& row : rows) {
    r = run(row.subcommand + " --help", "");
    EXPECT_EQ(r.status, 0) << row.subcommand;
    for (const std::string& s : row.present) EXPECT_NE(r.out.find(s), std::string::npos) << row.subcommand << ": " << s;
    for (const std::string& s : row.absent) EXPECT_EQ(r.out.find(s), std::string::npos) << row.subcommand << ": " << s;
    // The long explanation belongs to the top-level help alone; a subcommand's help refers the
    // reader there instead.
    EXPECT_EQ(r.out.find("Outputs appear whole or not at all."), std::string::npos) << row.subcommand;
    EXPECT_NE(r.out.find("kirune --help"), std::string::npos) << row.subcommand;
  }
}

// Runs a shell command line and gives its exit status and what the command
// wrote to `err`.
Outcome shell(const std::string& line) {
  const auto dir = std::filesystem::temp_directory_path() / ("kirune_shell_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string err = (dir / "err").string();
  // std::system uses sh, so bash is started by name for PIPESTATUS. The single quotes pass the
  // line on unexpanded, which means `line` must not contain a single quote itself. The redirection
  // covers bash and what it starts; standard output is not captured.
  const std::string cmd = "bash -c '" + line + "' 2>" + err;
  const int raw = std::system(cmd.c_str());
  // std::system returns a wait status, not an exit code; an end by signal is given as -1, which
  // matches no expected status. The error text is read here, before its folder is removed.
  Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", kirune::test::slurp(err)};
  std::filesystem::remove_all(dir);
  return r;
}

TEST(Cli, FailedWritesToStandardOutputAreOneLineAndStatusTwo) {
  // About 4 MB is far more than a pipe holds, so the command still has output to write when head
  // has taken its 10 bytes and gone.
  std::string big;
  while (big.size() < 4'000'000) big += "｜吾輩《わがはい》は猫である。名前はまだ無い。\n";
  const std::string big_file = write_temp("kirune_cli_big.txt", big);
  const std::string small_file = write_temp("kirune_cli_small.txt", "本文」\n");
  // Has nothing to report, so check would otherwise exit with 0 and a status of 2 can only come
  // from the failed write.
  const std::string clean_file = write_temp("kirune_cli_clean.txt", "本文\n");
  const std::string cli = KIRUNE_CLI_PATH;
  struct Row {
    std::string line, err;
  };
  // Writes to /dev/full fail with "No space left on device". In the pipe row, the ignored SIGPIPE
  // is inherited by the command, which then gets a write error instead of being killed silently,
  // and PIPESTATUS[0] gives the command's status where the pipeline's own would be that of head.
  const Row rows[] = {
      {cli + " html " + big_file + " >/dev/full", "kirune: standard output: cannot write: No space left on device\n"},
      {cli + " html " + small_file + " >/dev/full", "kirune: standard output: cannot write: No space left on device\n"},
      {cli + " text " + big_file + " >/dev/full", "kirune: standard output: cannot write: No space left on device\n"},
      {cli + " check --format=json " + clean_file + " >/dev/full", "kirune: standard output: cannot write: No space left on device\n"},
      // With SIGPIPE ignored, a closed pipe is a failed write too.
      {"trap \"\" PIPE; " + cli + " html " + big_file + " | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}",
       "kirune: standard output: cannot write: Broken pipe\n"},
  };
  for (const Row& row : rows) {
    const Outcome r = shell(row.line);
    EXPECT_EQ(r.status, 2) << row.line;
    EXPECT_EQ(r.err, row.err) << row.line;
  }
}

// /dev/zero never ends, so reading it whole must run into the memory limit, whichever subcommand
// does it.
TEST(Cli, OutOfMemoryIsOneLineAndStatusTwo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  // The test for __has_feature is nested, not joined with &&, because a preprocessor without that
  // macro could not parse the call even behind a defined().
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
#endif
  const std::string cli = KIRUNE_CLI_PATH;
  for (const char* sub : {"html", "text", "check", "epub -o /tmp/kirune_oom.epub"}) {
    // The limit is in KiB, about 146 MiB of address space, and is set inside the new bash, so it
    // binds the command and not the test process.
    const Outcome r = shell("ulimit -v 150000; " + cli + " " + sub + " /dev/zero");
    EXPECT_EQ(r.status, 2) << sub;
    EXPECT_EQ(r.err, "kirune: /dev/zero: out of memory\n") << sub;
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/kirune_oom.epub"));
}

// A text with a bad byte converts with --replace-invalid, with one warning;
// check reports each bad sequence as an error at its place.
TEST(Cli, InvalidBytesReplacedOnRequestAndCheckedWhereTheyAre) {
  // CP932: あ CRLF い, an unassigned code, う, and a lone lead byte at the end.
  const std::string bytes = "\x82\xA0\r\n\x82\xA2\xEB\x81\x82\xA4\x81";
  Outcome r = run("text --replace-invalid", bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "あ\nい\xEF\xBF\xBDう\xEF\xBF\xBD\n");
  EXPECT_EQ(r.err,
            "kirune: <stdin>: warning: 2 invalid byte sequences read as U+FFFD, the first at line 2, column 2 "
            "(byte offset 6)\n");
  // Without the option the same bytes make the input unusable: status 2 and only the first bad
  // place named.
  r = run("text", bytes);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kirune: <stdin>: not valid UTF-8 or CP932 at line 2, column 2 (byte offset 6)\n");
  r = run("check", "\x82\xA0\r\n\x82\xA2\xEB\x81\x81\x76\xFF");  // ... い, the unassigned code, 」, 0xFF
  // Status 1 means the text was checked and has errors, while 2 is kept for input that cannot be
  // processed. Each bad sequence counts as one column, which puts the 」 at column 3 and 0xFF at
  // column 4.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "<stdin>:2:2: error: invalid byte sequence (byte offset 6)\n"
            "<stdin>:2:3: error: unmatched 」\n"
            "<stdin>:2:4: error: invalid byte sequence (byte offset 10)\n"
            "3 errors, 0 warnings\n");
}

TEST(Cli, UnusableInputsExitWithStatusTwoAndOneLine) {
  // The byte 0xFF is valid in neither encoding, so automatic detection fails at offset 2, the
  // third column.
  const std::string bad = write_temp("kirune_cli_bad.txt", "ok\xFF");
  const std::string good = write_temp("kirune_cli_good.txt", "ok");
  struct Row {
    std::string args, stdin_text, err;
  };
  // The first row puts a good file before the bad one, and standard output must still be empty, so
  // no result may be printed until the inputs have been read. With --encoding given, the message
  // names that encoding alone. Argument mistakes add a second line pointing to the help.
  const Row rows[] = {
      {"pairs " + good + " " + bad, "", "kirune: " + bad + ": not valid UTF-8 or CP932 at line 1, column 3 (byte offset 2)\n"},
      {"diagnostics /nonexistent/kirune.txt", "",
       "kirune: /nonexistent/kirune.txt: cannot read: No such file or directory\n"},
      {"pairs /", "", "kirune: /: a folder; converting one needs -o DIR\n"},
      {"diagnostics --encoding=utf-8", "\xC3", "kirune: <stdin>: not valid UTF-8 at line 1, column 1 (byte offset 0)\n"},
      {"diagnostics --encoding cp932", "a\x81", "kirune: <stdin>: not valid CP932 at line 1, column 2 (byte offset 1)\n"},
      {"", "", usage("no command given")},
      {"-V", "", usage("unknown option '-V'")},
      {"render x", "", usage("unknown command 'render'")},
      {"html --bogus", "", usage("unknown option '--bogus'", "kirune html --help")},
      {"html --standalone --bogus=1 x", "", usage("unknown option '--bogus'", "kirune html --help")},
      {"text --ruby=paren --vert x", "", usage("unknown option '--vert'", "kirune text --help")},
      {"nodes --standalone", "", usage("--standalone is for html only", "kirune nodes --help")},
      {"check -o out x", "", usage("unknown option '-o'", "kirune check --help")},
      {"check -q x", "", usage("unknown option '-q'", "kirune check --help")},
      {"html --vertical", "",
       usage("--vertical, --horizontal, --title, --author and --keep-notes need --standalone", "kirune html --help")},
      {"html --standalone --vertical --horizontal", "",
       usage("--vertical and --horizontal exclude each other", "kirune html --help")},
      {"epub --vertical --horizontal -o b.epub", "",
       usage("--vertical and --horizontal exclude each other", "kirune epub --help")},
      {"check --notes --min-severity=error", "",
       usage("--notes and --min-severity=error exclude each other", "kirune check --help")},
      {"text -j 0", "", usage("--jobs: Value 0 not in range 1 to 1024", "kirune text --help")},
      {"lsp now", "", usage("unexpected argument 'now'", "kirune lsp --help")},
  };
  for (const Row& row : rows) {
    const Outcome r = run(row.args, row.stdin_text);
    EXPECT_EQ(r.status, 2) << row.args;
    EXPECT_EQ(r.out, "") << row.args;  // nothing half-written
    EXPECT_EQ(r.err, row.err) << row.args;
  }
}

}  // namespace
