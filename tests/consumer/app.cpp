// A program outside the kirune tree, built against an installed kirune: all
// it sees is <kirune/kirune.h>, <kirune/input.h> and <kirune/output.h>. Exit status 0 when every
// check holds.
#include <kirune/input.h>
#include <kirune/kirune.h>
#include <kirune/output.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#ifndef KIRUNE_PACKAGE_VERSION
#error "build with -DKIRUNE_PACKAGE_VERSION=\"<the version the package reports>\""
#endif

namespace {

int failures = 0;

void check(bool ok, std::string_view what) {
  if (!ok) {
    std::cerr << "consumer: " << what << '\n';
    ++failures;
  }
}

}  // namespace

int main() {
  const std::string html = kirune::parse_text("｜吾輩《わがはい》は猫である。").html();
  const std::string expected =
      "<p><ruby>吾輩<rp>(</rp><rt>わがはい</rt><rp>)</rp></ruby>は猫である。</p>\n";
  check(html == expected, "html() gave:\n" + html);

  const std::vector<kirune::Diagnostic> diagnostics = kirune::parse_text("吾輩は［＃猫である。").diagnostics();
  check(diagnostics.size() == 1 && diagnostics[0].kind == kirune::DiagnosticKind::unclosed_bracket &&
            diagnostics[0].severity == kirune::Severity::error &&
            diagnostics[0].span == kirune::Span{9, 12} && diagnostics[0].pair == kirune::PairKind::bracket,
        "an unclosed ［＃ is not one unclosed_bracket error at 9-12");

  try {
    kirune::parse_text("ab\xff");
    check(false, "invalid UTF-8 was parsed");
  } catch (const kirune::Error& e) {
    check(e.code() == kirune::ErrorCode::invalid_utf8 && e.offset() == 2,
          "invalid UTF-8 at byte 2 gave another error: " + std::string(e.what()));
  }

  // A Shift_JIS text, decoded and parsed: あ CRLF ｜漢《かん》, then a lone lead byte.
  std::string buffer;
  const std::string sjis = "\x82\xA0\r\n\x81\x62\x8A\xBF\x81\x73\x82\xA9\x82\xF1\x81\x74";
  const kirune::Decoded d = kirune::decode(sjis, kirune::Encoding::automatic, buffer);
  check(!d.error && d.encoding == kirune::Encoding::cp932 &&
            kirune::parse_text(d.text).html() == "<p>あ<br />\n<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby></p>\n",
        "a Shift_JIS text did not decode and parse: " + std::string(d.text));
  const kirune::Decoded bad = kirune::decode(sjis + "\x82", kirune::Encoding::automatic, buffer);
  check(bad.error && bad.error->offset == 16 &&
            bad.error->message == "not valid UTF-8 or CP932 at line 2, column 7 (byte offset 16)",
        "a lone lead byte gave " + (bad.error ? bad.error->message : std::string("no error")));
  std::string why;
  check(kirune::Archive::open("not a zip", why) == nullptr && !why.empty(), "bytes that are no archive opened");

  // An output file appears only when committed, complete; one dropped
  // uncommitted leaves nothing behind.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kirune_consumer_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    kirune::AtomicFile out(dir / "out.html");
    check(out.ok(), "no output file: " + out.error());
    kirune::parse_text("｜吾輩《わがはい》は猫である。").render(kirune::Format::html, out);
    check(!std::filesystem::exists(dir / "out.html"), "the output file is there before its commit");
    check(out.commit(), "the output file was not committed: " + out.error());
    kirune::AtomicFile dropped(dir / "dropped.html");
    dropped.write("half");
  }
  std::string written;
  check(kirune::read_file((dir / "out.html").string(), written, why) && written == expected,
        "the committed file holds:\n" + written + why);
  check(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()) == 1,
        "an uncommitted output file left something behind");
  std::filesystem::remove_all(dir);

  check(kirune::version() == KIRUNE_PACKAGE_VERSION,
        "the library reports version " + std::string(kirune::version()) + ", its package " +
            KIRUNE_PACKAGE_VERSION);
  return failures == 0 ? 0 : 1;
}
