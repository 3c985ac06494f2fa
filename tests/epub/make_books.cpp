// Writes the books that epubcheck validates under CTest:
//
//   make_books SAMPLES_DIR OUT_DIR [constructs]
//
// the bundled samples; a generated book with every construct of the
// notation (headings of every form, an illustration present, one missing and
// one that is no image, every container, gaiji resolved and unresolved,
// accents, kaeriten, warichu, breaks, a control character), vertical and
// horizontal; the same for every family of the wider vocabulary; a large realistic text in chapters; and each adversarial shape
// of the benchmarks. With `constructs`, only the book with every construct
// (for the browser tests). The text of the book with every construct is also
// written, as images/constructs.txt beside its illustrations, for the browser
// tests to render as a page; so is the book with every family of lenient
// reading's wider vocabulary (images/vocabulary.txt). Exit status 0 when
// every book was written.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "corpus.h"
#include "kirune/io/images.h"
#include "kirune/kirune.h"

namespace fs = std::filesystem;

namespace {

// A whole 32×32 PNG.
const std::string kPng(
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x20\x00\x00\x00\x20\x08\x02\x00\x00"
    "\x00\xFC\x18\xED\xA3\x00\x00\x00\x2A\x49\x44\x41\x54\x78\xDA\x63\x38\x61\xA3\x41\x53\xC4\x30\x6A\xC1\xA8\x05\xA3"
    "\x16\x8C\x5A\x30\x6A\xC1\xA8\x05\xA3\x16\x8C\x5A\x30\x6A\xC1\xA8\x05\xA3\x16\x0C\x15\x0B\x00\x36\xA1\xB0\x3D\x72"
    "\x3D\x14\x19\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
    99);

constexpr const char* kEveryConstruct =
    "見本の本\n"
    "試験 <太郎> & 花子\n"
    "\n"
    "-------------------------------------------------------\n"
    "【テキスト中に現れる記号について】\n"
    "\n"
    "《》：ルビ\n"
    "（例）漢字《かんじ》\n"
    "-------------------------------------------------------\n"
    "\n"
    "［＃５字下げ］第一章　始まり［＃「第一章　始まり」は大見出し］\n"
    "\n"
    "　漢字《かんじ》と｜振り仮名《ふりがな》、《《二重山括弧》》、読み※［＃「丸1」、U+2460］《まるいち》。\n"
    "　胡麻［＃「胡麻」に傍点］、白丸［＃「白丸」に白丸傍点］、傍線［＃「傍線」の左に傍線］、離れた胡麻［＃「胡麻」に丸傍点］。\n"
    "　縦中横は第12［＃「12」は縦中横］回。\n"
    "［＃３字下げ］三字下げた一行。\n"
    "地付きの一行［＃地付き］\n"
    "二字上げの一行［＃地から２字上げ］\n"
    "［＃ここから２字下げ］\n"
    "二字下げの段落。\n"
    "［＃ここから１字下げ］\n"
    "入れ子の段落。\n"
    "［＃ここで字下げ終わり］\n"
    "［＃ここで字下げ終わり］\n"
    "［＃ここから地付き］\n"
    "地付きの段落。\n"
    "［＃ここで地付き終わり］\n"
    "［＃ここから地から３字上げ］\n"
    "三字上げの段落。\n"
    "［＃ここで地付き終わり］\n"
    "［＃罫囲み］\n"
    "罫囲みの段落。\n"
    "［＃罫囲み終わり］\n"
    "　割り注は本文［＃割り注］小さな二行の注記［＃割り注終わり］の中に入る。\n"
    "　返り点：学［＃二］而時習［＃一］之［＃（ト）］。\n"
    "　外字：※［＃「丸1」、U+2460］、※［＃「見つからない字」、第3水準1-99-99］、※［＃「にんべん＋占」、第4水準2-1-36］。\n"
    "　アクセント：〔cafe'〕と〔nai:ve〕。\n"
    "　注記［＃ここに編集者の注記］は隠れる。<&>\"'\n"
    "［＃中見出し］第一節［＃中見出し終わり］\n"
    "　本文の中の小見出し［＃「小見出し」は小見出し］。文中の［＃小見出し］見出し［＃小見出し終わり］。\n"
    "［＃挿絵（fig1.png）入る］\n"
    "［＃挿絵（missing.png）入る］\n"
    "［＃挿絵（notes.txt）入る］\n"
    "［＃挿絵（folder.png）入る］\n"
    "［＃改ページ］\n"
    "［＃ここから大見出し］\n"
    "第二章\n"
    "二行の見出し\n"
    "［＃ここで大見出し終わり］\n"
    "　改ページの後の段落。制御文字\x01も置き換えられる。\n"
    "［＃改丁］\n"
    "　改丁の後。\n"
    "［＃改段］\n"
    "　改段の後。\n"
    "［＃改見開き］\n"
    "　改見開きの後。［＃挿絵（fig1.png）入る］\n"
    "\n"
    "\n"
    "底本：「見本の本」見本出版\n"
    "入力：試験\n";

// Every family of lenient reading's wider vocabulary, in each of its forms,
// with illustrations present (fig1.png) and missing, and a centred page.
constexpr const char* kEveryFamily =
    "語彙の見本\n"
    "試験\n"
    "\n"
    "［＃大見出し］第一章　文字［＃大見出し終わり］\n"
    "\n"
    "　強い［＃「強い」は太字］、［＃斜体］斜め［＃斜体終わり］、角［＃「角」はゴシック体］、［＃ゴチック体］角［＃ゴチック体終わり］。\n"
    "　大［＃「大」は２段階大きな文字］、［＃５段階大きな文字］巨［＃大きな文字終わり］、小［＃「小」は1段階小さな文字］、"
    "［＃３段階小さな文字］微［＃小さな文字終わり］。\n"
    "　x2［＃「2」は上付き小文字］、H［＃下付き小文字］2［＃下付き小文字終わり］O、一ヶ［＃「ヶ」は行右小書き］月、"
    "ハ［＃「ハ」は行左小書き］、ィ［＃「ィ」は小書き］。\n"
    "　ABC［＃「ABC」は横組み］、［＃縦中横］12［＃縦中横終わり］、34［＃「34」は縦中横、行右小書き］。\n"
    "　［＃傍点］胡麻［＃傍点終わり］、［＃白丸傍点］白丸［＃白丸傍点終わり］、［＃左に傍線］傍線［＃左に傍線終わり］、"
    "罰点［＃「罰点」に×傍点］、囲み［＃「囲み」は罫囲み］。\n"
    "　本［＃「本」に「ママ」の注記］、字［＃「字」の左に「じ」のルビ］、語［＃「語」に「ご」の傍記］、"
    "［＃注記付き］注［＃「ちゅう」の注記付き終わり］、［＃左に注記付き］左［＃左に「ひだり」の注記付き終わり］。\n"
    "　いよ／＼ますます／″＼。杜［＃「杜」は底本では「社」］、杜［＃「杜」はママ］、［＃本文終わり］\n"
    "一［＃「一」は同行中見出し］同行の見出しの後に本文が続く。\n"
    "［＃窓小見出し］窓［＃窓小見出し終わり］窓の見出しの段落。\n"
    "［＃ここから太字］\n"
    "太字の段落。\n"
    "［＃ここで太字終わり］\n"
    "［＃ここから斜体］\n"
    "斜体の段落。\n"
    "［＃ここで斜体終わり］\n"
    "［＃ここから１段階大きな文字］\n"
    "大きな段落。\n"
    "［＃ここで大きな文字終わり］\n"
    "［＃ここから２字下げ、折り返して４字下げ］\n"
    "ぶら下げの段落。折り返した行は四字下がる。折り返した行は四字下がる。折り返した行は四字下がる。\n"
    "［＃ここで字下げ終わり］\n"
    "［＃ここから改行天付き、折り返して２字下げ］\n"
    "天付きの段落。折り返した行は二字下がる。折り返した行は二字下がる。折り返した行は二字下がる。\n"
    "［＃ここで字下げ終わり］\n"
    "［＃改行天付き、折り返して１字下げ］一行のぶら下げ。\n"
    "［＃天から３字下げ］天から三字下げ。\n"
    "［＃ここから20字詰め］\n"
    "二十字詰めの段落。二十字詰めの段落。二十字詰めの段落。\n"
    "［＃ここで字詰め終わり］\n"
    "［＃ここから２字下げ、15字詰め］\n"
    "二字下げ十五字詰めの段落。\n"
    "［＃ここで字詰め終わり］\n"
    "［＃ここから罫囲み］\n"
    "囲みの段落。\n"
    "［＃ここで罫囲み終わり］\n"
    "［＃ここから割り注］\n"
    "割り注の段落。\n"
    "［＃ここで割り注終わり］\n"
    "［＃ここから横組み］\n"
    "E=mc2\n"
    "［＃ここで横組み終わり］\n"
    "［＃ここから中見出し］\n"
    "第二節\n"
    "［＃ここで中見出し終わり］\n"
    "［＃ここから同行小見出し］\n"
    "同行の塊\n"
    "［＃ここで同行小見出し終わり］\n"
    "［＃挿絵（fig1.png、横64×縦64）入る］\n"
    "［＃「港の景」のキャプション付きの図（fig1.png）入る］\n"
    "［＃写真（missing.jpg）入る］\n"
    "［＃「浜」のキャプション付きの写真（missing.png）入る］\n"
    "港［＃「港」はキャプション］\n"
    "［＃ここからキャプション］\n"
    "二行の\n"
    "キャプション\n"
    "［＃ここでキャプション終わり］\n"
    "［＃改ページ］\n"
    "［＃ページの左右中央］\n"
    "扉の言葉\n"
    "［＃改ページ］\n"
    "　後の段落。\n"
    "\n"
    "底本：「語彙の見本」見本出版\n";

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool write(const fs::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
  return static_cast<bool>(f);
}

bool book(const fs::path& out, const std::string& source, const fs::path& images_dir, bool vertical = true) {
  const kirune::io::DirectoryImages images(images_dir);
  kirune::EpubOptions options;
  options.fallback_title = out.stem().string();
  options.vertical = vertical;
  options.images = &images;
  options.modified = 1700000000;
  options.warn = [&](std::string_view line) {
    std::printf("%s: warning: %.*s\n", out.filename().c_str(), static_cast<int>(line.size()), line.data());
  };
  const std::string bytes = kirune::parse_text(source, kirune::ParseOptions::lenient()).render(options);
  std::printf("%s: %zu bytes\n", out.filename().c_str(), bytes.size());
  return write(out, bytes);
}

std::string adversarial(int which, std::size_t bytes) {
  namespace b = kirune::bench;
  switch (which) {
    case 0: return b::repeated("「", bytes);
    case 1: return b::repeated("《》", bytes);
    case 2: return b::repeated("あ", bytes);
    case 3: return "［" + b::realistic_text(bytes);
    case 4: return b::repeated("［あ］", bytes);
    case 5: return b::absent_targets(bytes, bytes / 210);
    case 6: return b::repeated("あ《い》", bytes);
    case 7: return b::nested("「", "」", 10000, bytes);
    default: return b::nested("［＃ここから２字下げ］\n", "［＃ここで字下げ終わり］\n", 10000, bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string_view(argv[3]) == "constructs")) {
    std::fprintf(stderr, "usage: make_books SAMPLES_DIR OUT_DIR [constructs]\n");
    return 2;
  }
  const fs::path samples = argv[1];
  const fs::path out = argv[2];
  fs::remove_all(out);
  fs::create_directories(out / "images" / "folder.png");
  bool ok = write(out / "images" / "fig1.png", kPng) && write(out / "images" / "notes.txt", "not an image\n") &&
            write(out / "images" / "constructs.txt", kEveryConstruct) &&
            write(out / "images" / "vocabulary.txt", kEveryFamily);

  ok = ok && book(out / "constructs-vertical.epub", kEveryConstruct, out / "images");
  ok = ok && book(out / "constructs-horizontal.epub", kEveryConstruct, out / "images", false);
  ok = ok && book(out / "vocabulary-vertical.epub", kEveryFamily, out / "images");
  ok = ok && book(out / "vocabulary-horizontal.epub", kEveryFamily, out / "images", false);
  if (argc == 4) return ok ? 0 : 1;
  ok = ok && book(out / "sample.epub", slurp(samples / "sample.txt"), samples);
  ok = ok && book(out / "every-construct-sample.epub", slurp(samples / "every-construct.txt"), samples);

  // A large text: ten chapters of realistic prose, about 2 MB.
  std::string large = "大きな本\n書き手\n\n";
  for (int i = 1; i <= 10; ++i) {
    large += "［＃５字下げ］第" + std::to_string(i) + "章［＃「第" + std::to_string(i) + "章」は中見出し］\n";
    large += kirune::bench::realistic_text(200 * 1024 + static_cast<std::size_t>(i) * 1000) + "\n";
  }
  ok = ok && book(out / "large.epub", large, out / "images");
  for (int shape = 0; shape < 9; ++shape) {
    ok = ok && book(out / ("adversarial-" + std::to_string(shape) + ".epub"), adversarial(shape, 256 * 1024), out);
  }
  return ok ? 0 : 1;
}
