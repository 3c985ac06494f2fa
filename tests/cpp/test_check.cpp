// Findings and their places in the caller's source: the position table over
// the rewrites sanitizing makes, the kinds of finding, and `kirune check`.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "kirune/kirune.h"

namespace {

// "LINE:COLUMN-END_LINE:END_COLUMN severity message" for each finding.
std::vector<std::string> described(std::string_view text,
                                   const kirune::ParseOptions& options = kirune::ParseOptions::strict()) {
  // With no options given the reading is strict, so callers that expect notes must pass lenient
  // options, as LenientOnlyConstructsAreNotes does.
  std::vector<std::string> out;
  for (const kirune::Finding& f : kirune::parse_text(text, options).findings()) {
    // Lines and columns count from 1, columns in characters rather than bytes, and the end is one
    // past the last character. In "ab」" with a byte-order mark in front, the bracket is the third
    // character and gives 1:3-1:4.
    out.push_back(std::to_string(f.start.line) + ":" + std::to_string(f.start.column) + "-" +
                  std::to_string(f.end.line) + ":" + std::to_string(f.end.column) + " " +
                  std::string(kirune::severity_name(f.severity)) + " " + f.message);
  }
  return out;
}

using Lines = std::vector<std::string>;

// Each kind a document can find, from a text that makes it, by the
// identifier the command, the module and the language server write.
TEST(FindingKinds, EachTextGivesItsKindByItsIdentifier) {
  // Each text has to yield exactly one finding under its own options. The last two rows need
  // lenient reading, because their brackets pair up and a strict parse has nothing to say about
  // them.
  struct Case {
    std::string text;
    kirune::ParseOptions options;
    kirune::FindingKind kind;
    std::string_view name;
  };
  const kirune::ParseOptions strict, lenient = kirune::ParseOptions::lenient();
  const Case cases[] = {
      {"「あ", strict, kirune::FindingKind::unclosed_bracket, "unclosed_bracket"},
      {"あ」", strict, kirune::FindingKind::unmatched_close, "unmatched_close"},
      {"あ\uE001", strict, kirune::FindingKind::source_contains_pua, "source_contains_pua"},
      {"［＃なんとか］", strict, kirune::FindingKind::unrecognised_annotation, "unrecognised_annotation"},
      {"猫［＃「犬」に傍点］", strict, kirune::FindingKind::target_not_found, "target_not_found"},
      {"※［＃「木＋木＋木＋木」、第9水準1-1-1］", strict, kirune::FindingKind::unresolved_gaiji, "unresolved_gaiji"},
      {"［＃ここから２字下げ］\n本文", strict, kirune::FindingKind::unclosed_block, "unclosed_block"},
      {"本文\n［＃ここで字下げ終わり］", strict, kirune::FindingKind::unopened_block_close, "unopened_block_close"},
      {"「｜漢《かん》」", lenient, kirune::FindingKind::lenient_only, "lenient_only"},
      {"「あ\n\nい」", lenient, kirune::FindingKind::distant_close, "distant_close"},
  };
  for (const Case& c : cases) {
    // The document is a temporary that ends with this statement, so the findings have to stand on
    // their own afterwards.
    const std::vector<kirune::Finding> found = kirune::parse_text(c.text, c.options).findings();
    // ASSERT rather than EXPECT, because found[0] below would read past an empty vector. A failure
    // here leaves the whole test, so later rows are not tried.
    ASSERT_EQ(found.size(), 1u) << c.text;
    EXPECT_EQ(found[0].kind, c.kind) << c.text;
    EXPECT_EQ(found[0].kind_name(), c.name) << c.text;
  }
  // No row above produces this kind, so only its identifier is checked.
  EXPECT_EQ(kirune::kind_name(kirune::FindingKind::invalid_encoding), "invalid_encoding");
}

// The parser works on sanitized text, where line ends, accents and ruler lines differ from what
// the caller wrote. Each row puts a stray or open bracket behind such a rewrite, so a shift that
// is not undone shows up as a wrong line or column.
TEST(CheckPositions, LineAndColumnInTheSource) {
  struct Case {
    const char* what;
    std::string text;
    Lines expected;
  };
  // In "〔cafe'〕 」" the e and its apostrophe become one é, yet the source holds eight characters
  // before 」, hence 1:9 and not 1:8. A byte-order mark takes no column, and a character outside
  // the basic plane takes one. Some literals are split after \xBF because a hex escape runs on
  // through every hex digit that follows: "\xBFab" would swallow the ab.
  const std::vector<Case> cases = {
      {"byte-order mark", "\xEF\xBB\xBF" "ab」", {"1:3-1:4 error unmatched 」"}},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "」", {"1:1-1:2 error unmatched 」"}},
      {"CRLF", "a\r\nbc\r\n「d", {"3:1-3:2 error unclosed 「"}},
      {"lone CR", "a\rb」", {"2:2-2:3 error unmatched 」"}},
      {"ruler line", "a\n----------\n」", {"3:1-3:2 error unmatched 」"}},
      {"ruler lines and CRLF", "a\r\n==========\r\nb\r\n__________\r\nc」",
       {"5:2-5:3 error unmatched 」"}},
      {"accent", "〔cafe'〕 」", {"1:9-1:10 error unmatched 」"}},
      {"ligature", "〔ae&〕」", {"1:6-1:7 error unmatched 」"}},
      {"accent, then a ruler line", "〔cafe'〕\n----------\n」", {"3:1-3:2 error unmatched 」"}},
      {"ruler line, then accents", "x\n----------\n〔e'a`〕」《", {"3:7-3:8 error unmatched 」", "3:8-3:9 error unclosed 《"}},
      {"astral characters", "\xF0\xA0\x80\x8B\xF0\xA0\x80\x8B」", {"1:3-1:4 error unmatched 」"}},
      {"everything at once", "\xEF\xBB\xBF〔e'〕\xF0\xA0\x80\x8B\r\n----------\r\n\xF0\xA0\x80\x8B〔o^〕「",
       {"3:6-3:7 error unclosed 「"}},
  };
  for (const Case& c : cases) EXPECT_EQ(described(c.text), c.expected) << c.what;
}

TEST(CheckPositions, PositionOfAnOffset) {
  // Sanitized: "a\n\n----------\n" then "é" (2 bytes) then "x".
  const kirune::Document doc = kirune::parse_text("a\r\n----------\r\n〔e'〕x");
  EXPECT_EQ(doc.position(0), (kirune::Position{1, 1}));
  EXPECT_EQ(doc.position(2), (kirune::Position{2, 1}));  // the inserted line end: the ruler's start
  EXPECT_EQ(doc.position(3), (kirune::Position{2, 1}));
  // The a, two line ends, ten dashes and the ruler's own line end make 1 + 2 + 10 + 1 = 14 bytes,
  // so this is the first byte of 〔.
  EXPECT_EQ(doc.position(14), (kirune::Position{3, 1}));
  // From 14, the bracket 〔 takes 3 bytes, é takes 2 and 〕 takes 3, which gives 22. In the source
  // four characters stand before x, so the column is 5.
  EXPECT_EQ(doc.position(22), (kirune::Position{3, 5}));  // x, after 〔 é 〕 (〔e'〕 in the source)
}

// Handed over one at a time, the findings are the same, in the same order,
// as gathered: brackets, blocks, annotations, gaiji and lenient notes mixed.
TEST(CheckFindings, HandedOverAsGathered) {
  const std::string text =
      "「［＃ここから２字下げ］\n※［＃「無＋無」］［＃なに］」」\n「今日《こんにち》」\xEE\x80\x81［＃ここで字下げ終わり］"
      "［＃ここで字下げ終わり］［＃ここから地付き］";
  // Both readings are tried because they yield different findings: lenient reading adds notes that
  // have to fall into place among the errors and warnings.
  for (const kirune::ParseOptions& options : {kirune::ParseOptions::strict(), kirune::ParseOptions::lenient()}) {
    const kirune::Document doc = kirune::parse_text(text, options);
    const std::vector<kirune::Finding> gathered = doc.findings();
    std::vector<kirune::Finding> handed;
    // The overload taking a callback passes on one finding at a time. Each is copied here so that
    // the two sequences can be compared after the call.
    doc.findings([&](const kirune::Finding& f) { handed.push_back(f); });
    // The loop below indexes both vectors by the same i, so unequal lengths have to stop the test
    // here.
    ASSERT_EQ(handed.size(), gathered.size());
    // Guards the test itself: with only a few findings, the comparison of order would prove
    // little.
    EXPECT_GE(gathered.size(), 5u);
    for (std::size_t i = 0; i < gathered.size(); ++i) {
      EXPECT_EQ(handed[i].message, gathered[i].message);
      EXPECT_EQ(handed[i].start, gathered[i].start);
      EXPECT_EQ(handed[i].end, gathered[i].end);
      if (i > 0) {
        // Starts may be equal but never go back. Two findings can share a start, as when an
        // unknown annotation inside a quotation gets both a warning and a note.
        EXPECT_LE(gathered[i - 1].span.start, gathered[i].span.start);
      }
    }
  }
}

TEST(CheckFindings, Kinds) {
  // Ruby and a block that is opened and closed properly give no finding at all.
  EXPECT_EQ(described("｜東京《とうきょう》へ。\n［＃ここから２字下げ］\n本文\n［＃ここで字下げ終わり］\n"), Lines{});
  EXPECT_EQ(described("あ［＃なんとか］"), Lines{"1:2-1:9 warning annotation not recognised: ［＃なんとか］"});
  // The range covers the annotation, not the text it refers to: ［ is character 3 and ］ is
  // character 12, so the end is 13.
  EXPECT_EQ(described("本文［＃「無い」に傍点］"),
            Lines{"1:3-1:13 warning target 「無い」 does not stand in the text before ［＃「無い」に傍点］"});
  // Each form whose target is missing names its whole quoted part; a
  // quotation followed by no known form is an unknown annotation.
  EXPECT_EQ(described("本文［＃「本」「無」の左に白丸傍点］"),
            Lines{"1:3-1:19 warning target 「本」「無」 does not stand in the text before ［＃「本」「無」の左に白丸傍点］"});
  EXPECT_EQ(described("12［＃「34」は縦中横］"),
            Lines{"1:3-1:14 warning target 「34」 does not stand in the text before ［＃「34」は縦中横］"});
  EXPECT_EQ(described("第一［＃「第二」は中見出し］"),
            Lines{"1:3-1:15 warning target 「第二」 does not stand in the text before ［＃「第二」は中見出し］"});
  // Here the quoted text does stand in front, so the complaint can only be about the form that
  // follows the quotation.
  EXPECT_EQ(described("無い［＃「無い」は何か］"), Lines{"1:3-1:13 warning annotation not recognised: ［＃「無い」は何か］"});
  // An empty quotation names no target, so this counts as an unknown annotation and not as a
  // missing target.
  EXPECT_EQ(described("［＃「」に傍点］"), Lines{"1:1-1:9 warning annotation not recognised: ［＃「」に傍点］"});
  // The x between the quotations breaks up the quoted part, unlike the adjacent 「本」「無」 above, and
  // the whole annotation becomes unknown.
  EXPECT_EQ(described("本［＃「本」x「無」に傍点］"),
            Lines{"1:2-1:15 warning annotation not recognised: ［＃「本」x「無」に傍点］"});
  EXPECT_EQ(described("［＃ここから２字下げ］\nあ\n"),
            Lines{"1:1-1:12 warning block opened and never closed: ［＃ここから２字下げ］"});
  EXPECT_EQ(described("あ\n［＃ここで字下げ終わり］"),
            Lines{"2:1-2:13 warning block closed without an opener: ［＃ここで字下げ終わり］"});
  // The three bytes EE 80 81 encode the single character U+E001, so the range is one column wide.
  EXPECT_EQ(described("a\xEE\x80\x81"), Lines{"1:2-1:3 warning private-use character U+E001 read as U+FFFD"});
}

TEST(CheckFindings, LenientOnlyConstructsAreNotes) {
  struct Case {
    const char* what;
    std::string text;
    Lines expected;
  };
  const std::string gaiji = "※［＃「木＋怱」、第3水準1-85-87］";
  // A note's range takes in the ruby base even without a ｜: in 「今日《こんにち》は」 it runs from 今 at
  // column 2 to just past 》 at 10. In the nested row ｜字《じ》 gets no note because the outer
  // quotation has closed by then. In the last row the note keeps the first 40 characters of the
  // construct and ends in …, while the warning at the same place quotes it whole.
  const std::vector<Case> cases = {
      {"ruby in dialogue", "「今日《こんにち》は」",
       {"1:2-1:10 note markup inside a quotation, read only in lenient mode: 今日《こんにち》"}},
      {"nested quotations: inside until the outer close", "「「あ」｜漢《かん》」｜字《じ》",
       {"1:5-1:11 note markup inside a quotation, read only in lenient mode: ｜漢《かん》"}},
      {"after an unclosed opener, every construct", "〔あ\n｜漢《かん》" + gaiji,
       {"1:1-1:2 error unclosed 〔", "2:1-2:7 note after the unclosed 〔, read only in lenient mode: ｜漢《かん》",
        "2:7-2:28 note after the unclosed 〔, read only in lenient mode: " + gaiji}},
      {"ruby over gaiji: one note for the ruby, kanji in front in its base", "木" + gaiji + "《たら》",
       {"1:1-1:27 note ruby over gaiji, read only in lenient mode: 木" + gaiji + "《たら》"}},
      {"ruby over gaiji in dialogue", "「" + gaiji + "《たら》」",
       {"1:2-1:27 note markup inside a quotation, read only in lenient mode: " + gaiji + "《たら》"}},
      {"a long construct is cut", "「［＃ここから一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六字下げ］」",
       {"1:2-1:48 warning annotation not recognised: ［＃ここから一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六字下げ］",
        "1:2-1:48 note markup inside a quotation, read only in lenient mode: ［＃ここから一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四…"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(described(c.text, kirune::ParseOptions::lenient()), c.expected) << c.what;
    // The same texts are read again with the strict default. Other findings may remain, such as
    // the unclosed 〔, but none of them may be a note.
    for (const std::string& line : described(c.text)) {
      EXPECT_EQ(line.find(" note "), std::string::npos) << c.what << ": strict reading has no notes";
    }
  }
}

// ---- the command

using kirune::test::Outcome;

// args is a piece of a command line, options and paths separated by spaces, so a caller whose path
// holds special characters has to quote it.
Outcome run(const std::string& args) { return kirune::test::run_command(KIRUNE_CLI_PATH, args); }

std::string write_temp(const std::string& name, const std::string& bytes) {
  // The process id in the folder's name keeps test processes that run at the same time from
  // overwriting each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("kirune_check_in_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Binary mode keeps CRLF and stray bytes exactly as given. The stream is a temporary, so the
  // file is flushed and closed at the end of this statement, before any command reads it. Writing
  // a name again replaces its earlier contents.
  std::ofstream(dir / name, std::ios::binary) << bytes;
  return (dir / name).string();
}

TEST(CheckCommand, TextJsonAndExitStatus) {
  const std::string clean = write_temp("clean.txt", "｜東京《とうきょう》へ。\r\n");
  const std::string faulty = write_temp("faulty.txt", "\xEF\xBB\xBFあ［＃なんとか］\r\n「い\r\n");
  const std::string warned = write_temp("warned.txt", "あ［＃なんとか］");

  // A text without findings prints nothing, not even a summary line.
  Outcome r = run("check " + clean);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  // With more than one file the closing lines name the file that has findings and then give the
  // total. The clean file appears only in the "of 2".
  r = run("check " + clean + " " + faulty);
  EXPECT_EQ(r.status, 1);
  // The summary follows the findings on standard output: per file, then in all.
  EXPECT_EQ(r.out, faulty + ":1:2: warning: annotation not recognised: ［＃なんとか］\n" + faulty +
                       ":2:1: error: unclosed 「\n" + faulty + ": 1 error, 1 warning\n" +
                       "1 error, 1 warning in 1 of 2 files\n");
  EXPECT_EQ(r.err, "");

  // With a single file the summary is just the counts, without the file's name. Warnings alone
  // leave the status at 0.
  r = run("check " + warned);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, warned + ":1:2: warning: annotation not recognised: ［＃なんとか］\n0 errors, 1 warning\n");
  EXPECT_EQ(r.err, "");
  // The summary counts only what is reported, so with the one warning filtered out it disappears
  // as well.
  EXPECT_EQ(run("check --min-severity=error " + warned).out, "");
  EXPECT_EQ(run("check --werror " + warned).status, 1);

  r = run("check --format=json " + faulty);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, R"({"schema_version":1,"data":[{"file":")" + faulty +
                       R"(","line":1,"column":2,"end_line":1,"end_column":9,"severity":"warning","kind":"unrecognised_annotation","message":"annotation not recognised: ［＃なんとか］"},{"file":")" +
                       faulty +
                       R"(","line":2,"column":1,"end_line":2,"end_column":2,"severity":"error","kind":"unclosed_bracket","message":"unclosed 「"}]})"
                       "\n");
  EXPECT_EQ(r.err, "1 error, 1 warning\n");  // JSON keeps standard output to itself

  r = run("check " + faulty + " /nonexistent/kirune_check.txt");
  // A file that cannot be read gives status 2, which takes precedence over the 1 that the error in
  // the other file would give.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("faulty.txt:2:1: error: unclosed 「"), std::string::npos);  // the others are still checked
  EXPECT_NE(r.err.find("kirune: /nonexistent/kirune_check.txt: "), std::string::npos);
}

// check --format=json writes names and messages as JSON strings: UTF-8 as it
// is, quote and backslash escaped, control characters as the short escapes
// or \u00XX (DEL is no control character in JSON), and bytes that are not
// UTF-8 (only a file's name can hold them) as U+FFFD.
TEST(CheckCommand, JsonStrings) {
  struct Case {
    const char* what;
    std::string name;
    std::string text;
    std::string name_in_json;
    std::string record_after_name;  // "" when the text has no findings
  };
  const std::vector<Case> cases = {
      {"no findings: an empty list", "clean.txt", "あ", "", ""},
      {"quote, backslash and control characters in the message", "plain.txt",
       "あ［＃\"\\\x01\x1f\x7f\t\b字］\n", "plain.txt",
       R"(,"line":1,"column":2,"end_line":1,"end_column":13,"severity":"warning","kind":"unrecognised_annotation",)"
       "\"message\":\"annotation not recognised: ［＃\\\"\\\\\\u0001\\u001f\x7f\\t\\b字］\"}"},
      {"the same in a file's name", "q\"\\\x01\x7f名.txt", "「", "q\\\"\\\\\\u0001\x7f名.txt",
       R"(,"line":1,"column":1,"end_line":1,"end_column":2,"severity":"error","kind":"unclosed_bracket","message":"unclosed 「"})"},
      {"a name that is not UTF-8", "bad\xff.txt", "「", "bad\xEF\xBF\xBD.txt",
       R"(,"line":1,"column":1,"end_line":1,"end_column":2,"severity":"error","kind":"unclosed_bracket","message":"unclosed 「"})"},
  };
  for (const Case& c : cases) {
    const std::string path = write_temp(c.name, c.text);
    // The names hold a double quote, a backslash and control characters. Single quotes pass them
    // through unchanged, which works as long as no name in the table contains a single quote
    // itself.
    const Outcome r = run("check --format=json '" + path + "'");
    // Only the file's name differs between disk and JSON, so the folder, with its trailing slash,
    // is cut off the path and put before the escaped name. For "bad\xff.txt" the expected record
    // ends in "bad", U+FFFD and ".txt".
    const std::string folder = path.substr(0, path.size() - c.name.size());
    // An empty record stands for a text without findings and leaves the data list empty, with no
    // object for the file.
    const std::string data =
        c.record_after_name.empty() ? "" : R"({"file":")" + folder + c.name_in_json + "\"" + c.record_after_name;
    EXPECT_EQ(r.out, R"({"schema_version":1,"data":[)" + data + "]}\n") << c.what;
  }
}

// Errors and warnings by default. The notes say what only lenient reading
// reads, so a lenient check (the default) has none and a strict one shows
// them with --notes, in place among the rest.
TEST(CheckCommand, NotesComeWithAStrictCheck) {
  const std::string text = write_temp("mixed.txt", "本文」\n［＃なんとか］「今日《こんにち》は」\n");
  const std::string error = text + ":1:3: error: unmatched 」\n";
  const std::string warning = text + ":2:1: warning: annotation not recognised: ［＃なんとか］\n";
  const std::string note = text + ":2:9: note: markup inside a quotation, read only in lenient mode: 今日《こんにち》\n";
  struct Row {
    std::string options, out;
  };
  // Notes need both a strict check and a request for them, by --notes or by --min-severity=note.
  // The summary mentions notes only in the rows that print one, and --min-severity=error counts
  // the hidden warning as 0.
  const Row rows[] = {
      {"", error + warning + "1 error, 1 warning\n"},
      {"--notes", error + warning + "1 error, 1 warning\n"},
      {"--min-severity=note", error + warning + "1 error, 1 warning\n"},
      {"--strict", error + warning + "1 error, 1 warning\n"},
      {"--strict --notes", error + warning + note + "1 error, 1 warning, 1 note\n"},
      {"--strict --min-severity=note -j 2", error + warning + note + "1 error, 1 warning, 1 note\n"},
      {"--strict --notes --min-severity=note", error + warning + note + "1 error, 1 warning, 1 note\n"},
      {"--min-severity=error", error + "1 error, 0 warnings\n"},
  };
  for (const Row& row : rows) {
    const Outcome r = run("check " + row.options + " " + text);
    // Each row still reports the unmatched 」, so the status stays 1 whatever the options hide or
    // add.
    EXPECT_EQ(r.status, 1) << row.options;
    EXPECT_EQ(r.out, row.out) << row.options;
    EXPECT_EQ(r.err, "") << row.options;
  }
  // Notes never change the exit status.
  const std::string dialogue = write_temp("dialogue.txt", "「今日《こんにち》は」\n");
  const Outcome r = run("check --strict --notes --werror " + dialogue);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, dialogue + ":1:2: note: markup inside a quotation, read only in lenient mode: 今日《こんにち》\n" +
                       "0 errors, 0 warnings, 1 note\n");
}

TEST(CheckCommand, FoldersAndWorkers) {
  Outcome r;

  // A folder stands for its texts in sorted order; any number of workers
  // reports them in that order, with every failure.
  const auto dir = std::filesystem::temp_directory_path() / ("kirune_check_tree_" + std::to_string(::getpid()));
  // Process ids get reused, so a tree left by an earlier run could add files and upset the counts
  // below.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "b");
  std::string expected;
  // Odd numbers go into b and even ones to the top: t11, t13 up to t21 in b, and t10, t12 up to
  // t20 beside it. Each text has its one error at 2:1.
  for (int i = 0; i < 12; ++i) {
    const std::string name = std::string(i % 2 ? "b/" : "") + "t" + std::to_string(10 + i) + ".txt";
    std::ofstream(dir / name, std::ios::binary) << "あ\n「い" << i;
  }
  // This file fails to open as an archive. It brings the status to 2 and a message on standard
  // error, but it is not counted among the 12 files.
  std::ofstream(dir / "b" / "broken.zip", std::ios::binary) << "not an archive";
  const Outcome one = run("check -j 1 " + dir.string());
  EXPECT_EQ(one.status, 2);
  EXPECT_NE(one.err.find("broken.zip"), std::string::npos);
  EXPECT_NE(one.out.find("\n12 errors, 0 warnings in 12 of 12 files\n"), std::string::npos);
  std::size_t at = 0;
  // Everything in b comes first, since "b" sorts before "t". The names are given without .txt,
  // which is added below.
  for (const char* name : {"b/t11", "b/t13", "b/t15", "b/t17", "b/t19", "b/t21", "t10", "t12", "t14", "t16", "t18", "t20"}) {
    const std::string line = (dir / name).string() + ".txt:2:1: error: unclosed 「\n";
    // Comparing at a running offset, instead of searching, requires the twelve findings to stand
    // back to back from the first byte, with no summary line between them.
    EXPECT_EQ(one.out.compare(at, line.size(), line), 0) << name << " in\n" << one.out;
    at += line.size();
  }
  // The output of the single worker, checked above, is the reference, so more workers have to
  // match it byte for byte on both streams.
  for (const char* workers : {"2", "5"}) {
    r = run("check -j " + std::string(workers) + " " + dir.string());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, one.out) << workers;
    EXPECT_EQ(r.err, one.err) << workers;
  }
  std::filesystem::remove_all(dir);
}

// The symbol-explanation block quotes the notation: check passes over it as
// the reading outputs leave it out, and checks it with --keep-notes. Strict
// reading has no such block and checks it always.
TEST(CheckCommand, TheExplanationBlockIsCheckedOnlyWhenKept) {
  const std::string text = write_temp("explained.txt",
                                      "作品名\n著者名\n\n"
                                      "-------------------------------------------------------\n"
                                      "【テキスト中に現れる記号について】\n"
                                      "［＃］：入力者注\n"
                                      "（例）※［＃「口＋亞」、第3水準1-15-8］、［＃改頁する］\n"
                                      "-------------------------------------------------------\n"
                                      "\n"
                                      "本文［＃改頁する］。\n");
  const std::string in_body = text + ":10:3: warning: annotation not recognised: ［＃改頁する］ (did you mean ［＃改ページ］?)\n";
  const std::string in_block = text + ":6:1: warning: annotation not recognised: ［＃］\n" + text +
                               ":7:25: warning: annotation not recognised: ［＃改頁する］ (did you mean ［＃改ページ］?)\n";
  Outcome r = run("check " + text);
  EXPECT_EQ(r.out, in_body + "0 errors, 1 warning\n");
  r = run("check --keep-notes " + text);
  EXPECT_EQ(r.out, in_block + in_body + "0 errors, 3 warnings\n");
  EXPECT_EQ(run("check --strict " + text).out, run("check --strict --keep-notes " + text).out);
  // Only the count is compared, because strict messages come without the "did you mean" part that
  // in_body and in_block contain.
  EXPECT_TRUE(run("check --strict " + text).out.ends_with("\n0 errors, 3 warnings\n"));
}

// Proofreading a lenient check: editor's notes are no warnings, a
// suggestion names only the one nearest form of the body's kind, and a
// quotation closed lines after its opener is named at the opener, the notes
// inside it (a strict check's) counted there in one line.
TEST(CheckCommand, ProofreadingFindings) {
  // A 「 left open at line 3 that pairs with a 」 40 lines later, markup on
  // four lines between, and a quotation after it that is read as usual.
  std::string far = "題\n\n「開いたまま\n\n";
  for (int i = 0; i < 38; ++i) far += i % 10 == 0 ? "本文｜漢《かん》字\n" : "本文\n";
  far += "終わり」\n「｜字《じ》」\n";
  struct Row {
    const char* what;
    std::string text;
    Lines lenient, strict_notes;  // `check` and `check --strict --notes`, the summary left out
  };
  const std::string markup = "note: markup inside a quotation, read only in lenient mode: ";
  // A lenient check warns at the opener of a quotation that closes far away, while a strict one
  // folds the notes inside it into one line. In the nested row the single note lies in both
  // quotations but is counted only for the outer one, at 1:1. The quotation over two adjacent
  // lines is not treated as distant, so its note is printed in full.
  const std::vector<Row> rows = {
      {"editor's notes",
       "杜［＃「杜」は底本では「社」と誤記］森［＃「森」は底本では「林」と誤植］\n"
       "杜［＃「杜」は初出では「社」］森［＃「森」は、『森の本』では「林」］\n"
       "杜［＃「杜」に「ママ」注記］森《もり》［＃ルビは「森」にかかる］\n",
       {},
       {"1:2: warning: annotation not recognised: ［＃「杜」は底本では「社」と誤記］",
        "1:20: warning: annotation not recognised: ［＃「森」は底本では「林」と誤植］",
        "2:2: warning: annotation not recognised: ［＃「杜」は初出では「社」］",
        "2:17: warning: annotation not recognised: ［＃「森」は、『森の本』では「林」］",
        "3:2: warning: annotation not recognised: ［＃「杜」に「ママ」注記］",
        "3:20: warning: annotation not recognised: ［＃ルビは「森」にかかる］"}},
      {"a line feed is no break, a break is suggested a break",
       "［＃改行］［＃改頁する］［＃改丁目］",
       {"1:1: warning: annotation not recognised: ［＃改行］",
        "1:6: warning: annotation not recognised: ［＃改頁する］ (did you mean ［＃改ページ］?)",
        "1:13: warning: annotation not recognised: ［＃改丁目］ (did you mean ［＃改丁］?)"},
       {"1:1: warning: annotation not recognised: ［＃改行］", "1:6: warning: annotation not recognised: ［＃改頁する］",
        "1:13: warning: annotation not recognised: ［＃改丁目］"}},
      {"a quotation over two lines is read as it is", "「一行目\n二行目」\n「｜漢《かん》\n字」\n", {},
       {"3:2: " + markup + "｜漢《かん》"}},
      {"closed after an empty line", "「一\n\n三」\n", {"1:1: warning: 「 at 1:1 is closed only at 3:2, 2 lines later"},
       {}},
      {"the partner 40 lines later", far, {"3:1: warning: 「 at 3:1 is closed only at 43:4, 40 lines later"},
       {"5:3: note: 4 notes follow from the 「 at 3:1", "44:2: " + markup + "｜字《じ》"}},
      {"nested: each named, the notes counted on the outermost",
       "「外\n「内\n\n｜漢《かん》\n」\n」\n",
       {"1:1: warning: 「 at 1:1 is closed only at 6:1, 5 lines later",
        "2:1: warning: 「 at 2:1 is closed only at 5:1, 3 lines later"},
       {"4:1: note: 1 note follows from the 「 at 1:1"}},
  };
  const auto lines_of = [](const std::string& out, const std::string& file) {
    Lines lines;
    std::istringstream in(out);
    // Keeps the lines that start with the file's path and cuts off the path and its colon, leaving
    // for example "1:1: warning: ...". The summary for a single file does not start with the path,
    // so it drops out.
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(file + ":")) lines.push_back(line.substr(file.size() + 1));
    }
    return lines;
  };
  for (const Row& row : rows) {
    const std::string file = write_temp("proof.txt", row.text);
    EXPECT_EQ(lines_of(run("check " + file).out, file), row.lenient) << row.what;
    EXPECT_EQ(lines_of(run("check --strict --notes " + file).out, file), row.strict_notes) << row.what;
  }
}

TEST(CheckCommand, NoErrorsOnTheSamples) {
  for (const auto& entry : std::filesystem::directory_iterator(KIRUNE_SAMPLES_DIR)) {
    // The iterator does not go into subfolders, and files with another extension are skipped.
    if (entry.path().extension() != ".txt") continue;
    const Outcome r = run("check " + entry.path().string());
    // Warnings are allowed in the samples. Status 0 rules out both errors and a file that could
    // not be read, and the output is printed on failure to show which finding caused it.
    EXPECT_EQ(r.status, 0) << entry.path() << "\n" << r.out;
    EXPECT_EQ(r.out.find(": error: "), std::string::npos) << r.out;
  }
}

}  // namespace
