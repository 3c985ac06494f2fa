// The command on real-world inputs: Shift_JIS (CP932) texts, zip archives
// and folders, with and without -o. Fixtures are made at run time from
// UTF-8 sources; every case checks the exit status, the exact lines on
// stderr, and that no partial or temporary file is left in the output folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <signal.h>
#include <sstream>

#include "command.h"
#include "fixtures.h"

namespace {

namespace fs = std::filesystem;
using kirune::test::make_zip;
using kirune::test::to_cp932;

using kirune::test::Outcome;
using kirune::test::slurp;

void put(const fs::path& p, const std::string& bytes) {
  // Binary mode keeps CR LF and CP932 bytes as given. The stream is a temporary that closes at the
  // end of its statement, so the file is complete before a command reads it.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A scratch folder per test; commands run inside it, so paths in messages
// are short and relative.
class Batch : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side apart. Tests within one process share
  // the path, so SetUp empties it before each.
  fs::path root = fs::temp_directory_path() / ("kirune_batch_" + std::to_string(::getpid()));
  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    // With an error code, neither call throws out of the teardown. Only root itself gets its
    // permissions back here; a test that locks something deeper must unlock it itself.
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }

  Outcome run(const std::string& args) { return kirune::test::run_command(KIRUNE_CLI_PATH, args, "", root.string()); }

  // Every file under `dir`, relative and sorted; a temporary left behind
  // would show as a dot-file.
  std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> names;
    // The iterator throws if the folder does not exist, so comparing with an empty list also
    // requires that the folder was made.
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      if (!e.is_directory()) names.push_back(fs::relative(e.path(), root / dir).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Compares output whose line order depends on the workers. Repeated lines are kept, so a message
// reported twice still makes a difference.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(Batch, ShiftJisAndCrlfTwinsGiveByteIdenticalOutputs) {
  for (const char* name : {"sample.txt", "every-construct.txt"}) {
    const std::string utf8 = slurp(fs::path(KIRUNE_SAMPLES_DIR) / name);
    std::string crlf;
    // Going byte by byte is enough: in UTF-8 the byte 0x0A occurs only as a line feed, not inside
    // a longer character.
    for (char c : utf8) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    put(root / "utf8" / name, utf8);
    put(root / "sjis" / name, to_cp932(utf8));
    put(root / "sjis-crlf" / name, to_cp932(crlf));
  }
  // Books of twins share their date; otherwise each file's own time is used.
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  const char* commands[] = {"html", "html --standalone", "html --standalone --vertical", "serialize",
                            "diagnostics", "nodes", "pairs", "text", "text --ruby=paren --body-only", "epub"};
  for (const std::string command : commands) {
    const bool books = command == "epub";  // written to files only
    for (const char* name : {"sample.txt", "every-construct.txt"}) {
      // Leaves the loop at the first sample, so books skip the standard output comparison and are
      // compared only through the -o runs below.
      if (books) break;
      // The UTF-8 run is the reference for both twins. It has to succeed with some output, or two
      // empty results would count as equal.
      const Outcome u = run(command + " utf8/" + name);
      ASSERT_EQ(u.status, 0) << command << ' ' << u.err;
      ASSERT_FALSE(u.out.empty());
      for (const char* twin : {"sjis/", "sjis-crlf/"}) {
        const Outcome s = run(command + " " + twin + name);
        EXPECT_EQ(s.status, 0) << command << ' ' << twin << name;
        EXPECT_EQ(s.out, u.out) << command << ' ' << twin << name;
      }
    }
    // The sample's illustration is not there: the outputs that show
    // illustrations say so, and convert all the same.
    const bool shows_images = books || command.starts_with("html --standalone");
    for (const std::string dir : {"utf8", "sjis", "sjis-crlf"}) {
      const Outcome r = run(command + " -o out-" + dir + " " + dir);
      EXPECT_EQ(r.status, 0) << command << ' ' << dir;
      // Only every-construct.txt names the missing picture, so a folder gives one warning line and
      // a count of 1. A warning leaves the exit status at 0, and without warnings the summary has
      // no such part.
      EXPECT_EQ(r.err, shows_images ? "kirune: " + dir + "/every-construct.txt: warning: illustration fig1.png not found\n"
                                      "kirune: converted 2 of 2 texts, 0 failed, 1 warning\n"
                                    : std::string("kirune: converted 2 of 2 texts, 0 failed\n"))
          << command << ' ' << dir;
    }
    const std::vector<std::string> names = tree("out-utf8");
    // One output per text and nothing else: a temporary left behind would make a third name.
    EXPECT_EQ(names.size(), 2u);
    for (const std::string& n : names) {
      EXPECT_EQ(slurp(root / "out-sjis" / n), slurp(root / "out-utf8" / n)) << command << ' ' << n;
      EXPECT_EQ(slurp(root / "out-sjis-crlf" / n), slurp(root / "out-utf8" / n)) << command << ' ' << n;
    }
    // Clears the outputs before the next command. Otherwise the two .html files would still be
    // there when serialize adds its own two names, and the count above would be four.
    for (const char* dir : {"out-utf8", "out-sjis", "out-sjis-crlf"}) fs::remove_all(root / dir);
  }
  ::unsetenv("SOURCE_DATE_EPOCH");
}

TEST_F(Batch, OneOutputPerTextKeepingRelativePaths) {
  put(root / "in/a.txt", "a");
  put(root / "in/sub/b.txt", to_cp932("\xE6\xBC\xA2"));  // 漢 in CP932
  put(root / "in/sub/notes.md", "not an input");
  put(root / "in/one.zip", make_zip({{"w/w.txt", "w"}, {"w/fig.png", "PNG"}}));
  // An archive with one text gives one output named after the archive, as one.html. With two texts
  // the archive becomes a folder that keeps the member paths, as many/x/1.html. The picture is not
  // counted, and .TXT in capitals is.
  put(root / "in/many.zip", make_zip({{"x/1.txt", "one"}, {"x/2.TXT", "two"}, {"x/fig.png", "PNG"}}));
  put(root / "extra/c.txt", "c");

  // Paths below a named folder stay relative to it, giving sub/b.html, while a file named directly
  // keeps only its own name, giving c.html and not extra/c.html. The six texts are a, sub/b, one,
  // the two in many.zip, and c.
  Outcome r = run("html -j 2 -o out in extra/c.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kirune: converted 6 of 6 texts, 0 failed\n");
  EXPECT_EQ(tree("out"), (std::vector<std::string>{"a.html", "c.html", "many/x/1.html", "many/x/2.html",
                                                   "one.html", "sub/b.html"}));
  EXPECT_EQ(slurp(root / "out/a.html"), "<p>a</p>\n");
  EXPECT_EQ(slurp(root / "out/sub/b.html"), "<p>\xE6\xBC\xA2</p>\n");
  EXPECT_EQ(slurp(root / "out/many/x/2.html"), "<p>two</p>\n");
  EXPECT_EQ(slurp(root / "out/one.html"), "<p>w</p>\n");

  // Every extension; an output folder inside an input folder is not read
  // back as input, so a second run converts the same six texts.
  const std::pair<const char*, const char*> extensions[] = {
      {"serialize", "a.kirune.txt"}, {"diagnostics", "a.diagnostics.json"}, {"nodes", "a.nodes.json"},
      {"pairs", "a.pairs.json"}};
  for (const auto& [command, file] : extensions) {
    // serialize writes names ending in .txt, so it is the command whose second pass would raise
    // the count if in/out were read as input. The count is five because extra/c.txt is not passed
    // here.
    for (int pass = 0; pass < 2; ++pass) {
      r = run(std::string(command) + " -o in/out in");
      EXPECT_EQ(r.err, "kirune: converted 5 of 5 texts, 0 failed\n") << command << " pass " << pass;
    }
    EXPECT_TRUE(fs::exists(root / "in/out" / file)) << command;
    EXPECT_EQ(tree("in/out").size(), 5u) << command;
    fs::remove_all(root / "in/out");
  }
  EXPECT_EQ(slurp(root / "out/a.html"), "<p>a</p>\n");

  // --member picks one text, which then takes the archive's name; -q drops
  // the summary.
  r = run("serialize -q --member x/2.TXT -o picked in/many.zip");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tree("picked"), std::vector<std::string>{"many.kirune.txt"});
  EXPECT_EQ(slurp(root / "picked/many.kirune.txt"), "two");
}

TEST_F(Batch, ZipsWithoutOutputFolderWriteEveryTextToStdout) {
  put(root / "many.zip", make_zip({{"x/1.txt", "one"}, {"x/2.txt", to_cp932("\xE4\xBA\x8C")}}));  // 二
  // Members follow one another in archive order with no name or separator between them. Each is
  // decoded by itself: the first is ASCII, the second CP932.
  Outcome r = run("html many.zip");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "<p>one</p>\n<p>\xE4\xBA\x8C</p>\n");
  r = run("html --member x/2.txt many.zip");
  EXPECT_EQ(r.out, "<p>\xE4\xBA\x8C</p>\n");
  r = run("html --member x/3.txt many.zip");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kirune: many.zip: no member x/3.txt\n");
}

TEST_F(Batch, FailedTextsAreReportedAndTheRestGoOn) {
  const std::string good_zip = make_zip({{"a.txt", "a plain text of some length, compressed"}});
  put(root / "in/good.txt", "good");
  // 0xFF is valid in neither encoding. The message counts columns from 1 and byte offsets from 0,
  // so the third byte is column 3 and offset 2.
  put(root / "in/bad.txt", "ok\xFF");
  // Ten mebibytes of zeros deflate to far less than a 200th of their size. The member is not a
  // text, yet the whole archive is refused, its a.txt included, and counts as one failure.
  put(root / "in/bomb.zip", make_zip({{"a.txt", "a"}, {"zeros.bin", std::string(10 << 20, '\0')}}));
  // A zip reader starts from the record at the end of the archive, which is at least 22 bytes
  // long; cutting 10 bytes breaks it.
  put(root / "in/corrupt.zip", good_zip.substr(0, good_zip.size() - 10));
  put(root / "in/images-only.zip", make_zip({{"fig.png", "PNG"}}));
  put(root / "in/nontext.zip", make_zip({{"a.txt", "\x80\x81\x82 binary"}, {"b.txt", "b"}}));
  fs::create_directory_symlink("nowhere", root / "in/dangling.txt");
  // Opening a pipe for reading waits until someone writes to it, and nobody does here. The command
  // has to tell that it is not a regular file, or the run would hang.
  ASSERT_EQ(::mkfifo((root / "in/fifo.txt").c_str(), 0600), 0);
  // With one worker the order is fixed: the two entries that cannot be read as files come first,
  // then the others by name. nontext.zip counts as two texts, a.txt failing and b.txt converted,
  // which makes nine in all with good.txt the other success.
  const std::string expected =
      "kirune: in/dangling.txt: cannot read: No such file or directory\n"
      "kirune: in/fifo.txt: cannot read: not a regular file\n"
      "kirune: in/bad.txt: not valid UTF-8 or CP932 at line 1, column 3 (byte offset 2)\n"
      "kirune: in/bomb.zip: member zeros.bin would expand beyond 200x its compressed size\n"
      "kirune: in/corrupt.zip: not a zip archive\n"
      "kirune: in/images-only.zip: no .txt member\n"
      "kirune: in/nontext.zip: a.txt: not valid UTF-8 or CP932 at line 1, column 1 (byte offset 0)\n"
      "kirune: converted 2 of 9 texts, 7 failed\n";

  Outcome r = run("html -j 1 -o out in");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(tree("out"), (std::vector<std::string>{"good.html", "nontext/b.html"}));
  EXPECT_EQ(slurp(root / "out/good.html"), "<p>good</p>\n");

  // Without this, outputs of the first run could stand in for ones the second run failed to write.
  fs::remove_all(root / "out");
  r = run("html -j 2 -o out in");  // the same lines, in whatever order the workers finish
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(sorted_lines(r.err), sorted_lines(expected));
  EXPECT_EQ(tree("out"), (std::vector<std::string>{"good.html", "nontext/b.html"}));

  // A folder that cannot be listed, when permissions hold for this user.
  if (::geteuid() != 0) {
    // x.txt is not seen, since its folder cannot be listed. The folder counts as one failed text
    // and secret.txt as the other, hence 0 of 2.
    put(root / "locked/inner/x.txt", "x");
    put(root / "locked/secret.txt", "s");
    fs::permissions(root / "locked/inner", fs::perms::none);
    fs::permissions(root / "locked/secret.txt", fs::perms::none);
    r = run("html -j 1 -o out2 locked");
    // Unlocked before the checks, so that TearDown can list and delete the folder. secret.txt can
    // stay locked, as deleting a file needs rights on its folder only.
    fs::permissions(root / "locked/inner", fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "kirune: locked/inner: cannot read: Permission denied\n"
              "kirune: locked/secret.txt: cannot read: Permission denied\n"
              "kirune: converted 0 of 2 texts, 2 failed\n");
    EXPECT_EQ(tree("out2"), std::vector<std::string>{});
  }

  // Without -o the first unusable input stops the run before any output.
  struct Row {
    std::string args, err;
  };
  const Row rows[] = {
      {"html in/good.txt in/corrupt.zip", "kirune: in/corrupt.zip: not a zip archive\n"},
      {"html in/good.txt in/bomb.zip",
       "kirune: in/bomb.zip: member zeros.bin would expand beyond 200x its compressed size\n"},
      {"html in/nontext.zip", "kirune: in/nontext.zip: a.txt: not valid UTF-8 or CP932 at line 1, column 1 (byte offset 0)\n"},
      {"html in/dangling.txt", "kirune: in/dangling.txt: cannot read: No such file or directory\n"},
  };
  for (const Row& row : rows) {
    r = run(row.args);
    EXPECT_EQ(r.status, 2) << row.args;
    // Two rows name good.txt first, so an empty output shows that the later archive was examined
    // before the good text was written.
    EXPECT_EQ(r.out, "") << row.args;
    EXPECT_EQ(r.err, row.err) << row.args;
  }
}

TEST_F(Batch, UnusableOutputFolderOrArgumentsAreOneUsageError) {
  put(root / "in/a.txt", "a");
  put(root / "file", "a regular file");
  struct Row {
    std::string args, err;
  };
  // The trailing slash decides: file/ asks for a folder and fails because a regular file has that
  // name, while file means a single output, which a folder of inputs cannot fill.
  const Row rows[] = {
      {"html -o file/out in", "kirune: file/out: cannot create: Not a directory\n"},
      {"html -o file/ in", "kirune: file/: cannot create: Not a directory\n"},
      {"html -o file in",
       "kirune: -o file names one file, but a folder holds many texts; end it with / for a folder of outputs\n"
       "Run 'kirune html --help' for usage.\n"},
      {"html -o out/ -", "kirune: standard input (-) cannot be converted with -o; name files or folders\n"},
      {"html -o out/", "kirune: -o needs at least one input file or folder\n"},
  };
  for (const Row& row : rows) {
    const Outcome r = run(row.args);
    EXPECT_EQ(r.status, 2) << row.args;
    EXPECT_EQ(r.out, "") << row.args;
    EXPECT_EQ(r.err, row.err) << row.args;
  }
  EXPECT_EQ(slurp(root / "file"), "a regular file");
  // Two of the rows name out/ and fail on their inputs, so arguments are checked before the output
  // folder is made.
  EXPECT_FALSE(fs::exists(root / "out"));
  const Outcome r = run("html -j 0 -o out in");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("kirune: ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nRun 'kirune html --help' for usage.\n")) << r.err;

  if (::geteuid() != 0) {
    fs::create_directory(root / "readonly");
    // Read and execute rights remain so that tree() can list the folder and TearDown can remove
    // it; only writing is refused.
    fs::permissions(root / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    const Outcome ro = run("html -o readonly in");
    EXPECT_EQ(ro.status, 2);
    EXPECT_EQ(ro.err, "kirune: readonly: cannot write: Permission denied\n");
    EXPECT_EQ(tree("readonly"), std::vector<std::string>{});
  }
}

TEST_F(Batch, TwoTextsWithOneOutputNameKeepTheFirst) {
  put(root / "a/x.txt", "first");
  put(root / "b/x.txt", "second");
  // Which text wins follows the order of the arguments and not which of the two workers finishes
  // first, so the message is the same on each run.
  const Outcome r = run("html -j 2 -o out a/x.txt b/x.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kirune: b/x.txt: same output out/x.html as a/x.txt\n"
            "kirune: converted 1 of 2 texts, 1 failed\n");
  EXPECT_EQ(slurp(root / "out/x.html"), "<p>first</p>\n");
  EXPECT_EQ(tree("out"), std::vector<std::string>{"x.html"});
}

}  // namespace

namespace {

// Starts the command with `args` in `cwd`, standard output and error to
// /dev/null; gives its process id.
pid_t start(const std::vector<std::string>& args, const fs::path& cwd) {
  const pid_t pid = ::fork();
  // The child leaves only by execv or _exit. Returning would run the rest of the tests a second
  // time, and a plain exit would flush buffers copied from the parent.
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null != nullptr) {
      ::dup2(::fileno(null), 1);
      ::dup2(::fileno(null), 2);
    }
    std::vector<char*> argv;
    std::string cli = KIRUNE_CLI_PATH;
    argv.push_back(cli.data());
    // execv takes pointers to writable characters, so the arguments are copied. The copy must not
    // change once its pointers are in argv, and the closing null marks the end of the list.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(cli.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Interrupted at any moment, a batch leaves no temporary and no partial
// output: each output present is whole, equal to an uninterrupted run's.
// The same holds for a single book.
TEST_F(Batch, InterruptsLeaveNothingBehind) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "｜吾輩《わがはい》は猫である。［＃「猫」に傍点］\n";
  for (int i = 0; i < 1500; ++i) {
    std::string name = "t";
    name += std::to_string(i);
    name += ".txt";
    put(root / "in" / name, text);
  }
  // The uninterrupted run gives the whole outputs that the rounds below compare against, under the
  // same names.
  ASSERT_EQ(run("html -q -j 2 -o ref in").status, 0);
  // The fixed seed repeats the same delays, from 0 to 120 milliseconds, though where in its work
  // the command is hit still varies.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> delay_us(0, 120000);
  int interrupted = 0;
  for (int round = 0; round < 30; ++round) {
    fs::remove_all(root / "out");
    const int sig = round % 3 == 0 ? SIGTERM : SIGINT;
    // Rounds 4, 9, 14 and so on make a single book, six of the thirty. The others convert the
    // folder, with one worker in even rounds and two in odd ones.
    const pid_t pid = round % 5 == 4 ? start({"epub", "-o", "out/book.epub", "in/t1.txt"}, root)
                                     : start({"html", "-q", "-j", std::to_string(1 + round % 2), "-o", "out", "in"}, root);
    if (round % 5 == 4) fs::create_directories(root / "out");
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(pid, sig);
    // The child is reaped only here, so its process id was still taken when the signal went out,
    // even if the run had already ended. Waiting also means that nothing is writing when the
    // folder is examined.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // An interrupted command must end by the very signal it got, not by an exit status of its own.
    // The other branch is a run that finished before the signal, which must have succeeded.
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), sig);
      ++interrupted;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    }
    // A signal that arrives early can end the command before it makes its output folder.
    if (!fs::exists(root / "out")) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / "out")) {
      if (e.is_directory()) continue;
      const std::string name = e.path().filename().string();
      EXPECT_NE(name[0], '.') << "stray temporary " << e.path() << " in round " << round;
      if (name.ends_with(".html")) {
        EXPECT_EQ(slurp(e.path()), slurp(root / "ref" / name)) << name;
      }
    }
  }
  // Guards the test itself: if the runs mostly finished before their signals, the checks above
  // would say nothing about interrupts.
  EXPECT_GT(interrupted, 10);
}

}  // namespace
