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
  return "kirune: " + why + "\nRun '" + help + "' for usage.\n";
}

using kirune::test::Outcome;
using kirune::test::slurp;

// Runs the command in `cwd` (default: the test's own).
Outcome run(const std::string& args, const std::string& stdin_text = "", const std::string& cwd = ".") {
  return kirune::test::run_command(KIRUNE_CLI_PATH, args, stdin_text, cwd);
}

std::string write_temp(const std::string& name, const std::string& bytes) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

TEST(Cli, PairsAndDiagnosticsOfFilesAndStdin) {
  const std::string a = write_temp("kirune_cli_a.txt", "\xEF\xBC\xBB\xEF\xBC\x83x\xEF\xBC\xBD");  // ［＃x］
  const std::string b = write_temp("kirune_cli_b.txt", "\xE3\x80\x8D");                            // 」
  const std::string empty = R"({"schema_version":1,"data":[])" "}";
  Outcome r = run("pairs " + a + " " + b);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({"schema_version":1,"data":[{"kind":"bracket","open":{"start":0,"end":3},"close":{"start":7,"end":10}}]})" + empty);
  EXPECT_EQ(r.err, "");
  r = run("diagnostics", "\xE3\x80\x8D");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({"schema_version":1,"data":[{"kind":"unmatched_close","severity":"error","source":"source","span":{"start":0,"end":3}}]})");
  r = run(std::string("diagnostics ") + KIRUNE_SAMPLE_PATH);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, empty);  // the bundled sample is well formed
}

TEST(Cli, HtmlSerializeAndNodes) {
  const std::string src = "a\r\n\r\n<b>\xEF\xBC\xBB";  // a CRLF CRLF <b>［
  Outcome r = run("html", src);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "<p>a</p>\n<p>&lt;b&gt;\xEF\xBC\xBB</p>\n");
  r = run("serialize", src);
  EXPECT_EQ(r.out, "a\n\n<b>\xEF\xBC\xBB");
  r = run("nodes", src);
  EXPECT_EQ(r.out, R"({"schema_version":1,"data":[])" "}");
  r = run("html", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  r = run("html --standalone --vertical --title \"<T&>\"", "a");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n")) << r.out;
  EXPECT_NE(r.out.find("<title>&lt;T&amp;&gt;</title>"), std::string::npos);
  EXPECT_NE(r.out.find("<body class=\"kirune-page kirune-vertical\">\n<main class=\"kirune-text\">\n"
                       "<section class=\"kirune-title-page\">\n<h1 class=\"kirune-title\">&lt;T&amp;&gt;</h1>\n</section>\n"
                       "<p>a</p>\n</main>"),
            std::string::npos);
  EXPECT_NE(r.out.find("text-emphasis-style"), std::string::npos);  // the stylesheet is inline
}

TEST(Cli, PlainTextOnStandardOutput) {
  const std::string src = "題\n著者\n\n「本文《ほんぶん》」［＃「本文」に傍点］\n\n底本：見本\n";
  Outcome r = run("text", src);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "題\n著者\n\n「本文」\n\n底本：見本\n");  // lenient: markup inside the quotation
  r = run("text --ruby=paren --body-only", src);
  EXPECT_EQ(r.out, "「本文（ほんぶん）」\n\n");
  r = run("text --strict", src);
  EXPECT_EQ(r.out, "題\n著者\n\n「本文《ほんぶん》」\n\n底本：見本\n");
  r = run("text --ruby=kana", src);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
}

TEST(Cli, BooksAreFilesBesideOrNamed) {
  const auto dir = std::filesystem::temp_directory_path() / ("kirune_cli_books_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "texts");
  std::ofstream(dir / "texts" / "book.txt", std::ios::binary)
      << "本の題\n書き手\n\n［＃挿絵（fig.png）入る］\n［＃挿絵（gone.png）入る］\n";
  // A 1×1 PNG's signature and header, enough to be taken for one.
  std::ofstream(dir / "texts" / "fig.png", std::ios::binary)
      << std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xDE", 33);
  const std::string warning = "kirune: texts/book.txt: warning: illustration gone.png not found\n";

  Outcome r = run("epub texts/book.txt", "", dir.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, warning);
  const std::string book = slurp(dir / "book.epub");  // in the current folder
  EXPECT_EQ(book.substr(30, 28), "mimetypeapplication/epub+zip");
  EXPECT_NE(book.find("images/image001.png"), std::string::npos);

  r = run("epub -o named.epub --horizontal texts/book.txt", "", dir.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, warning);
  EXPECT_TRUE(std::filesystem::exists(dir / "named.epub"));

  for (const char* args : {"epub", "epub -", "epub texts/book.txt -"}) {
    r = run(args, "本文", dir.string());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, usage("an EPUB from standard input needs -o OUT.epub", "kirune epub --help"));
  }

  r = run("html --standalone texts/book.txt", "", dir.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, warning);
  EXPECT_NE(r.out.find("<h1 class=\"kirune-title\">本の題</h1>\n<p class=\"kirune-author\">書き手</p>"),
            std::string::npos);
  EXPECT_NE(r.out.find("<img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1Pe\""),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(Cli, VersionAndHelpSayWhatEachSubcommandTakes) {
  Outcome r = run("--version", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "kirune " + std::string(kirune::version()) + "\n");

  r = run("--help", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Outputs appear whole or not at all."), std::string::npos);  // the long explanation, once
  struct Row {
    std::string subcommand;
    std::vector<std::string> present, absent;
  };
  const Row rows[] = {
      {"check", {"--format", "--werror", "-j,--jobs"}, {"--output-dir", "--quiet", "--standalone"}},
      {"epub", {"OUT.epub|DIR", "--horizontal", "(with -o OUT.epub)"}, {"standard output", "--standalone", "--ruby"}},
      {"text", {"--ruby", "--body-only", "-o,--output-dir"}, {"--standalone", "--horizontal"}},
      {"html", {"--standalone", "--vertical"}, {"--ruby", "--horizontal", "--werror"}},
  };
  for (const Row& row : rows) {
    r = run(row.subcommand + " --help", "");
    EXPECT_EQ(r.status, 0) << row.subcommand;
    for (const std::string& s : row.present) EXPECT_NE(r.out.find(s), std::string::npos) << row.subcommand << ": " << s;
    for (const std::string& s : row.absent) EXPECT_EQ(r.out.find(s), std::string::npos) << row.subcommand << ": " << s;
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
  const std::string cmd = "bash -c '" + line + "' 2>" + err;
  const int raw = std::system(cmd.c_str());
  Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", kirune::test::slurp(err)};
  std::filesystem::remove_all(dir);
  return r;
}

TEST(Cli, FailedWritesToStandardOutputAreOneLineAndStatusTwo) {
  std::string big;
  while (big.size() < 4'000'000) big += "｜吾輩《わがはい》は猫である。名前はまだ無い。\n";
  const std::string big_file = write_temp("kirune_cli_big.txt", big);
  const std::string small_file = write_temp("kirune_cli_small.txt", "本文」\n");
  const std::string clean_file = write_temp("kirune_cli_clean.txt", "本文\n");
  const std::string cli = KIRUNE_CLI_PATH;
  struct Row {
    std::string line, err;
  };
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

TEST(Cli, OutOfMemoryIsOneLineAndStatusTwo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
#endif
  const std::string cli = KIRUNE_CLI_PATH;
  for (const char* sub : {"html", "text", "check", "epub -o /tmp/kirune_oom.epub"}) {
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
  r = run("text", bytes);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kirune: <stdin>: not valid UTF-8 or CP932 at line 2, column 2 (byte offset 6)\n");
  r = run("check", "\x82\xA0\r\n\x82\xA2\xEB\x81\x81\x76\xFF");  // ... い, the unassigned code, 」, 0xFF
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "<stdin>:2:2: error: invalid byte sequence (byte offset 6)\n"
            "<stdin>:2:3: error: unmatched 」\n"
            "<stdin>:2:4: error: invalid byte sequence (byte offset 10)\n");
}

TEST(Cli, UnusableInputsExitWithStatusTwoAndOneLine) {
  const std::string bad = write_temp("kirune_cli_bad.txt", "ok\xFF");
  const std::string good = write_temp("kirune_cli_good.txt", "ok");
  struct Row {
    std::string args, stdin_text, err;
  };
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
       usage("--vertical, --title, --author and --keep-notes need --standalone", "kirune html --help")},
  };
  for (const Row& row : rows) {
    const Outcome r = run(row.args, row.stdin_text);
    EXPECT_EQ(r.status, 2) << row.args;
    EXPECT_EQ(r.out, "") << row.args;  // nothing half-written
    EXPECT_EQ(r.err, row.err) << row.args;
  }
}

}  // namespace
