// EPUB output: the archive (entry order, the stored mimetype, fixed
// timestamps, reproducible bytes), the package and navigation documents, the
// content documents and how the text is split into them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "kirune/kirune.h"
#include "kirune/parse/parser.h"
#include "kirune/render/book/illustrations.h"
#include "kirune/render/book/parts.h"
#include "kirune/render/epub.h"
#include "xhtml_check.h"

namespace {

// entries_of fills this by position, so the order of the fields matters.
struct Entry {
  std::string name;
  std::string data;
  zip_uint16_t method = 0;
  time_t mtime = 0;
};

// Reads an archive from memory back into its entries, in archive order. Bytes that do not open as
// a zip record a test failure and give an empty list, so a caller can also test for emptiness.
std::vector<Entry> entries_of(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads straight from bytes, which must stay alive
  // until the archive is discarded.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // ZIP_CHECKCONS makes libzip compare the central directory with the local headers, so an
  // inconsistent archive fails to open.
  zip_t* zip = src != nullptr ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  std::vector<Entry> out;
  if (zip == nullptr) {
    ADD_FAILURE() << "not a zip archive: " << zip_error_strerror(&error);
    // A successful open takes over the source; after a failed one it still belongs to the caller
    // and has to be freed here.
    if (src != nullptr) zip_source_free(src);
    zip_error_fini(&error);
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    // The string is sized to the uncompressed length first, because zip_fread writes into memory
    // that must already exist.
    Entry e{st.name, std::string(static_cast<std::size_t>(st.size), '\0'), st.comp_method, st.mtime};
    zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, e.data.data(), st.size);
    zip_fclose(f);
    out.push_back(std::move(e));
  }
  // Closes without writing anything back, and releases the source along with the archive.
  zip_discard(zip);
  zip_error_fini(&error);
  return out;
}

// The pointer leads into the vector and is null when no entry has that name. With a temporary
// vector, the data must be used or copied within the same expression, as the modified lambda below
// does.
const Entry* find(const std::vector<Entry>& entries, std::string_view name) {
  for (const Entry& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Serves images by exact name from memory. EpubOptions holds a pointer to it, so the object has to
// live until rendering is done.
class MapImages final : public kirune::ImageSource {
 public:
  explicit MapImages(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  std::optional<std::string> read(std::string_view name) const override {
    const auto it = files_.find(std::string(name));
    // nullopt means there is no such image; the book then shows a placeholder with the name, as
    // the gone.png case below expects.
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> files_;
};

// A whole 32×32 PNG.
const std::string kPng(
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x20\x00\x00\x00\x20\x08\x02\x00\x00"
    "\x00\xFC\x18\xED\xA3\x00\x00\x00\x2A\x49\x44\x41\x54\x78\xDA\x63\x38\x61\xA3\x41\x53\xC4\x30\x6A\xC1\xA8\x05\xA3"
    "\x16\x8C\x5A\x30\x6A\xC1\xA8\x05\xA3\x16\x8C\x5A\x30\x6A\xC1\xA8\x05\xA3\x16\x0C\x15\x0B\x00\x36\xA1\xB0\x3D\x72"
    "\x3D\x14\x19\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
    99);

// Title and author lines, a blank line, the body, and a colophon starting at 底本. The author line
// has characters that need escaping. 中見出し is the highest level used, and the page break before 三
// splits the body into two content documents.
constexpr std::string_view kSmallBook =
    "小さな本\n"
    "<書き手> & 仲間\n"
    "\n"
    "一［＃「一」は中見出し］\n"
    "　本文。\n"
    "［＃挿絵（fig.png）入る］\n"
    "二［＃「二」は小見出し］\n"
    "　次。\n"
    "［＃改ページ］\n"
    "三［＃「三」は中見出し］\n"
    "　終。\n"
    "\n"
    "底本：見本\n";

// Renders kSmallBook with a fixed modification time, so that neither the clock nor the environment
// can change the bytes.
std::string small_book(bool vertical = true, std::int64_t modified = 1700000000) {
  const MapImages images({{"fig.png", kPng}});
  kirune::EpubOptions options;
  options.vertical = vertical;
  options.images = &images;
  options.modified = modified;
  return kirune::parse_text(std::string(kSmallBook), kirune::ParseOptions::lenient()).render(options);
}

// The opening that the expected XHTML documents share, down to the end of the head element. The
// title goes in as it is, so it must already be escaped; mode is the writing direction used in the
// class name.
std::string head(std::string_view title, std::string_view mode) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"ja\" "
         "lang=\"ja\" class=\"kirune-book kirune-book-" +
         std::string(mode) + "\">\n<head>\n<meta charset=\"UTF-8\" />\n<title>" + std::string(title) +
         "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\" />\n</head>\n";
}

TEST(EpubArchive, EntriesInOrderMimetypeFirstAndStored) {
  // The bytes are looked at directly first, because reading through libzip would hide how the
  // first entry is laid out.
  const std::string book = small_book();
  // The local header of the first entry: stored (method 0), no extra field,
  // the name and the media type right after it.
  ASSERT_GT(book.size(), 58u);
  // A zip local header has 30 fixed bytes; 8 for the name and 20 for the media type make the 58
  // required above. Numbers are little-endian.
  EXPECT_EQ(book.substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(book.substr(8, 2), std::string("\0\0", 2));    // method: stored
  EXPECT_EQ(book.substr(26, 2), std::string("\x08\0", 2)); // name length 8
  EXPECT_EQ(book.substr(28, 2), std::string("\0\0", 2));   // no extra field
  // The EPUB container format lets a reader recognise the file by these bytes at fixed offsets. An
  // extra field, compression or another first entry would move or change them.
  EXPECT_EQ(book.substr(30, 28), "mimetypeapplication/epub+zip");

  const std::vector<Entry> entries = entries_of(book);
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.name);
  // The exact order is checked as well as the names: the documents follow the reading order and
  // the image comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml", "OEBPS/content.opf",
                                             "OEBPS/nav.xhtml", "OEBPS/style.css", "OEBPS/title.xhtml",
                                             "OEBPS/text0001.xhtml", "OEBPS/text0002.xhtml", "OEBPS/colophon.xhtml",
                                             "OEBPS/images/image001.png"}));
  ASSERT_EQ(entries.size(), names.size());
  EXPECT_EQ(entries[0].method, ZIP_CM_STORE);
  for (const Entry& e : entries) EXPECT_EQ(e.mtime, entries[0].mtime) << e.name;  // one fixed time
  // The image must come back unchanged, under a name made by the package and not the fig.png of
  // the source.
  EXPECT_EQ(find(entries, "OEBPS/images/image001.png")->data, kPng);
  EXPECT_EQ(find(entries, "META-INF/container.xml")->data,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n<rootfiles>\n"
            "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
            "</rootfiles>\n</container>\n");
  for (const Entry& e : entries) {
    if (e.name.ends_with(".xhtml")) {
      // Complete documents are checked with false here; the tests of single parts further down
      // pass true for fragments.
      EXPECT_EQ(kirune::testing::xhtml_problem(e.data, false), "") << e.name;
    }
  }
}

// Rendering twice must give identical bytes in both writing directions, which rules out a random
// identifier or the current time anywhere in the archive.
TEST(EpubArchive, SameBookSameBytes) {
  const std::string a = small_book();
  EXPECT_EQ(a, small_book());
  EXPECT_EQ(small_book(false), small_book(false));
  // Another modification time changes the package document and nothing else.
  const std::vector<Entry> x = entries_of(a);
  const std::vector<Entry> y = entries_of(small_book(true, 86400));
  ASSERT_EQ(x.size(), y.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    // One comparison covers both directions: the package document has to differ and every other
    // entry has to be equal.
    EXPECT_EQ(x[i].data == y[i].data, x[i].name != "OEBPS/content.opf") << x[i].name;
  }
}

TEST(EpubArchive, PackageNavigationAndContentDocuments) {
  const std::vector<Entry> entries = entries_of(small_book());
  std::string opf = find(entries, "OEBPS/content.opf")->data;
  // The shape of a version 8 UUID: the third group starts with 8 and the fourth with 8, 9, a or b.
  const std::regex uuid("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::smatch id;
  ASSERT_TRUE(std::regex_search(opf, id, uuid)) << opf;
  // The identifier depends on the content, so it is replaced by a fixed word before the exact
  // comparison. Its form has been checked by the search.
  opf.replace(static_cast<std::size_t>(id.position(0)), static_cast<std::size_t>(id.length(0)), "ID");
  // The manifest and the spine use different orders: the navigation document is listed first in
  // the manifest but is read second, after the title page. The creator shows the escaped author
  // line.
  EXPECT_EQ(opf,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"book-id\" "
            "xml:lang=\"ja\">\n"
            "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
            "<dc:identifier id=\"book-id\">ID</dc:identifier>\n"
            "<dc:title>小さな本</dc:title>\n"
            "<dc:creator>&lt;書き手&gt; &amp; 仲間</dc:creator>\n"
            "<dc:language>ja</dc:language>\n"
            "<meta property=\"dcterms:modified\">2023-11-14T22:13:20Z</meta>\n"
            "</metadata>\n"
            "<manifest>\n"
            "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
            "<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n"
            "<item id=\"doc1\" href=\"title.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
            "<item id=\"doc2\" href=\"text0001.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
            "<item id=\"doc3\" href=\"text0002.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
            "<item id=\"doc4\" href=\"colophon.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
            "<item id=\"img1\" href=\"images/image001.png\" media-type=\"image/png\"/>\n"
            "</manifest>\n"
            "<spine page-progression-direction=\"rtl\">\n"
            "<itemref idref=\"doc1\"/>\n<itemref idref=\"nav\"/>\n<itemref idref=\"doc2\"/>\n"
            "<itemref idref=\"doc3\"/>\n<itemref idref=\"doc4\"/>\n"
            "</spine>\n"
            "</package>\n");
  // 二 is a level below 一, so it goes into a nested list inside that item, and 三 returns to the
  // outer list. The title page and the colophon are linked as whole documents, without a heading
  // anchor.
  EXPECT_EQ(find(entries, "OEBPS/nav.xhtml")->data,
            head("目次", "vertical") +
                "<body class=\"kirune-text kirune-contents-page\">\n"
                "<nav epub:type=\"toc\" id=\"toc\" class=\"kirune-contents\">\n"
                "<h1 class=\"kirune-contents-title\">目次</h1>\n"
                "<ol>\n"
                "<li><a href=\"title.xhtml\">小さな本</a></li>\n"
                "<li><a href=\"text0001.xhtml#kirune-heading-1\">一</a>\n"
                "<ol>\n"
                "<li><a href=\"text0001.xhtml#kirune-heading-2\">二</a></li>\n"
                "</ol>\n"
                "</li>\n"
                "<li><a href=\"text0002.xhtml#kirune-heading-3\">三</a></li>\n"
                "<li><a href=\"colophon.xhtml\">底本</a></li>\n"
                "</ol>\n"
                "</nav>\n"
                "</body>\n</html>\n");
  EXPECT_EQ(find(entries, "OEBPS/title.xhtml")->data,
            head("小さな本", "vertical") +
                "<body class=\"kirune-text kirune-title-page-doc\">\n"
                "<section class=\"kirune-title-page\" epub:type=\"titlepage\">\n"
                "<h1 class=\"kirune-title\">小さな本</h1>\n"
                "<p class=\"kirune-author\">&lt;書き手&gt; &amp; 仲間</p>\n"
                "</section>\n"
                "</body>\n</html>\n");
  // 二 does not start a new document, since it is below the top level in use. The illustration
  // points to the renamed file of the package.
  EXPECT_EQ(find(entries, "OEBPS/text0001.xhtml")->data,
            head("小さな本", "vertical") +
                "<body class=\"kirune-text\">\n"
                "<h3 class=\"kirune-heading kirune-heading-medium\" id=\"kirune-heading-1\">一</h3>\n"
                "<p>　本文。</p>\n"
                "<div class=\"kirune-sashie\"><img src=\"images/image001.png\" alt=\"挿絵\" /></div>\n"
                "<h4 class=\"kirune-heading kirune-heading-small\" id=\"kirune-heading-2\">二</h4>\n"
                "<p>　次。</p>\n"
                "</body>\n</html>\n");
  // Heading numbers run on through the book: this document starts at 3, so an anchor is unique
  // across documents and not just within one.
  EXPECT_EQ(find(entries, "OEBPS/text0002.xhtml")->data,
            head("小さな本", "vertical") +
                "<body class=\"kirune-text\">\n"
                "<h3 class=\"kirune-heading kirune-heading-medium\" id=\"kirune-heading-3\">三</h3>\n"
                "<p>　終。</p>\n"
                "</body>\n</html>\n");
  EXPECT_EQ(find(entries, "OEBPS/colophon.xhtml")->data,
            head("小さな本", "vertical") + "<body class=\"kirune-text kirune-colophon-page\">\n<p>底本：見本</p>\n</body>\n</html>\n");
  // The stylesheet: vertical writing on the root element; no p:has(…),
  // which EPUB's CSS profile lacks.
  const std::string& css = find(entries, "OEBPS/style.css")->data;
  EXPECT_NE(css.find("html.kirune-book-vertical { writing-mode: vertical-rl;"), std::string::npos);
  EXPECT_EQ(css.find(":has("), std::string::npos);

  // Horizontal writing leaves out the page direction of the spine and changes the class on the
  // root element.
  const std::vector<Entry> horizontal = entries_of(small_book(false));
  EXPECT_NE(find(horizontal, "OEBPS/content.opf")->data.find("<spine>\n"), std::string::npos);
  EXPECT_TRUE(find(horizontal, "OEBPS/nav.xhtml")->data.starts_with(head("目次", "horizontal")));
}

// With no title, author, heading or colophon, the package still needs a title and a navigation
// target. The title comes from fallback_title, there is no creator element, and the contents get a
// single link named 本文.
TEST(EpubArchive, TextWithoutStructureStillMakesABook) {
  kirune::EpubOptions options;
  options.fallback_title = "stem";
  // Zero is a set value and gives the epoch, unlike an empty option, which lets the environment
  // decide.
  options.modified = 0;
  const std::vector<Entry> entries = entries_of(kirune::parse_text("　ただの文。").render(options));
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml", "OEBPS/content.opf",
                                             "OEBPS/nav.xhtml", "OEBPS/style.css", "OEBPS/text0001.xhtml"}));
  const std::string& opf = find(entries, "OEBPS/content.opf")->data;
  EXPECT_NE(opf.find("<dc:title>stem</dc:title>\n<dc:language>ja</dc:language>\n"
                     "<meta property=\"dcterms:modified\">1970-01-01T00:00:00Z</meta>"),
            std::string::npos);
  EXPECT_NE(find(entries, "OEBPS/nav.xhtml")->data.find("<ol>\n<li><a href=\"text0001.xhtml\">本文</a></li>\n</ol>\n"),
            std::string::npos);
}

// Characters XML does not allow (C0 controls other than tab and line feed,
// U+FFFE, U+FFFF) in every place a text reaches a book: each is U+FFFD in
// every document of the book, while the page keeps them as they are.
TEST(EpubText, CharactersXmlDoesNotAllowBecomeReplacements) {
  // Six characters in ten bytes: four single control bytes and two of three bytes each.
  const std::string bad = std::string("\x01\x07\x0B\x1F", 4) + "\xEF\xBF\xBE\xEF\xBF\xBF";
  // The run stands in the title, the author, plain text, both halves of rubies, a heading and its
  // hint, a note, a gaiji description, an image name, and after 100 plain bytes in one stretch.
  const std::string text = "題" + bad + "名\n作者" + bad + "\n\n本文" + bad + "の行。漢字《か" + bad + "ん》と｜振" + bad +
                           "り《ふり》。\n見出" + bad + "し［＃「見出" + bad + "し」は中見出し］\n注記［＃注" + bad +
                           "記］と外字※［＃「口" + bad + "＋世」］。\n［＃挿絵（fig" + bad + ".png）入る］\n長い本文" +
                           std::string(100, 'a') + bad + "<&>\n";
  // Looks at each byte position of an entry. substr() shortens itself near the end, so the last
  // bytes need no special case. A carriage return counts as disallowed here.
  const auto disallowed = [](std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if ((c < 0x20 && c != '\t' && c != '\n') || s.substr(i, 3) == "\xEF\xBF\xBE" || s.substr(i, 3) == "\xEF\xBF\xBF") {
        return true;
      }
    }
    return false;
  };
  for (const kirune::ParseOptions& parse : {kirune::ParseOptions{}, kirune::ParseOptions::lenient()}) {
    const kirune::Document doc = kirune::parse_text(text, parse);
    kirune::EpubOptions options;
    options.modified = 0;
    // No image source is set, so no binary image data reaches the byte check below.
    const std::vector<Entry> entries = entries_of(doc.render(options));
    ASSERT_NE(find(entries, "OEBPS/title.xhtml"), nullptr);
    for (const Entry& e : entries) {
      SCOPED_TRACE(e.name);
      EXPECT_FALSE(disallowed(e.data));
      if (e.name.ends_with(".xhtml")) {
        EXPECT_EQ(kirune::testing::xhtml_problem(e.data, false), "");
      }
    }
    // One U+FFFD for each character, not for each byte: ten bytes of input become six
    // replacements.
    const std::string six = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
    EXPECT_NE(find(entries, "OEBPS/content.opf")->data.find("<dc:title>題" + six + "名</dc:title>"), std::string::npos);
    EXPECT_NE(find(entries, "OEBPS/content.opf")->data.find("<dc:creator>作者" + six + "</dc:creator>"),
              std::string::npos);
    EXPECT_NE(find(entries, "OEBPS/nav.xhtml")->data.find(">見出" + six + "し</a>"), std::string::npos);
    EXPECT_NE(find(entries, "OEBPS/text0001.xhtml")->data.find("<title>題" + six + "名</title>"), std::string::npos);
    // The page keeps every one of them, wherever it writes the text.
    const std::string page = doc.render(kirune::PageOptions{});
    // The run is in the source 11 times. Nine is a minimum for the page, not an exact count.
    std::size_t kept = 0;
    for (std::size_t at = page.find(bad); at != std::string::npos; at = page.find(bad, at + 1)) ++kept;
    EXPECT_GE(kept, 9u);
  }
}

// The same text gives the same identifier, while adding one character (か) or exchanging one (猫 for
// 犬) changes it.
TEST(EpubMetadata, IdentifierFollowsTheContent) {
  const std::string a = kirune::render::content_identifier("吾輩は猫である");
  EXPECT_EQ(a, kirune::render::content_identifier("吾輩は猫である"));
  EXPECT_NE(a, kirune::render::content_identifier("吾輩は猫であるか"));
  EXPECT_NE(a, kirune::render::content_identifier("吾輩は犬である"));
  EXPECT_NE(kirune::render::content_identifier(""), kirune::render::content_identifier(std::string(1, '\0')));
}

// The explicit option comes first, then SOURCE_DATE_EPOCH, then fallback_modified, and at last the
// epoch.
TEST(EpubMetadata, ModifiedTimeInUtcFromTheOptionOrSourceDateEpoch) {
  struct Row {
    std::int64_t seconds;
    const char* utc;
  };
  // A negative time is raised to the epoch. The others are a leap day in a century year, an
  // ordinary time, and a value above the signed 32-bit range, which needs 64-bit arithmetic.
  for (const Row& r : {Row{0, "1970-01-01T00:00:00Z"}, Row{-5, "1970-01-01T00:00:00Z"},
                       Row{951782400, "2000-02-29T00:00:00Z"}, Row{1700000000, "2023-11-14T22:13:20Z"},
                       Row{4102444799, "2099-12-31T23:59:59Z"}}) {
    EXPECT_EQ(kirune::render::utc_timestamp(r.seconds), r.utc) << r.seconds;
  }
  const kirune::Document doc = kirune::parse_text("本文");
  const auto modified = [&](const kirune::EpubOptions& o) {
    const std::string opf = find(entries_of(doc.render(o)), "OEBPS/content.opf")->data;
    const std::size_t at = opf.find("dcterms:modified\">");
    // The text searched for is 18 characters long, and a timestamp such as 1971-01-01T00:00:00Z is
    // 20.
    return opf.substr(at + 18, 20);
  };
  kirune::EpubOptions options;
  ::setenv("SOURCE_DATE_EPOCH", "31536000", 1);
  // 31536000 seconds are 365 days, one full year after the epoch.
  EXPECT_EQ(modified(options), "1971-01-01T00:00:00Z");
  options.modified = 86400;
  EXPECT_EQ(modified(options), "1970-01-02T00:00:00Z");  // the option wins
  // Clears the option, as otherwise it would hide whatever the variable says in the next checks.
  options.modified.reset();
  ::setenv("SOURCE_DATE_EPOCH", "soon", 1);
  // A variable that is not a number gives the epoch, the same result as having no variable at all.
  EXPECT_EQ(modified(options), "1970-01-01T00:00:00Z");
  ::unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_EQ(modified(options), "1970-01-01T00:00:00Z");

  // The fallback (the command's file time) counts only when neither the
  // option nor the variable says: a variable set to anything wins over it.
  options.fallback_modified = 172800;
  // With neither option nor variable, the fallback counts: 172800 seconds are two days.
  EXPECT_EQ(modified(options), "1970-01-03T00:00:00Z");
  ::setenv("SOURCE_DATE_EPOCH", "31536000", 1);
  EXPECT_EQ(modified(options), "1971-01-01T00:00:00Z");
  ::setenv("SOURCE_DATE_EPOCH", "soon", 1);
  // The unreadable variable still counts as set, so the result is the epoch and not the two days
  // of the fallback.
  EXPECT_EQ(modified(options), "1970-01-01T00:00:00Z");
  options.modified = 86400;
  EXPECT_EQ(modified(options), "1970-01-02T00:00:00Z");
  ::unsetenv("SOURCE_DATE_EPOCH");
}

// A book written into a file is the book epub() returns, byte for byte: the
// archive written in place and the one built in memory, with the parts made
// a second time as libzip asks for them.
TEST(EpubArchive, BookWrittenToAFileIsTheSameBytes) {
  // Shared by every render in the loop, so it is declared outside it.
  const MapImages images({{"fig.png", kPng}});
  std::string chapters = "長い本\n著者\n\n";
  // Twelve chapters of 300 paragraphs make a book of many parts. Page breaks and illustrations
  // follow chapters 4, 8 and 12, so the image is used several times.
  for (int c = 1; c <= 12; ++c) {
    chapters += "第" + std::to_string(c) + "章［＃「第" + std::to_string(c) + "章」は大見出し］\n";
    for (int p = 0; p < 300; ++p) chapters += "　漢字《かんじ》の段落<&>、｜振り仮名《ふりがな》。\n";
    if (c % 4 == 0) chapters += "［＃改ページ］\n［＃挿絵（fig.png）入る］\n";
  }
  chapters += "\n底本：見本\n";
  // Besides the small and the long book: an empty text, a colophon without a body, and control
  // characters in the title and the body.
  const std::string sources[] = {std::string(kSmallBook), chapters, "", "底本：だけ\n", "題\x01\n著\n\n本文\x02\n"};
  // The process number in the name keeps test processes running at the same time from writing to
  // the same file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kirune_test_book_" + std::to_string(::getpid()) + ".epub");
  for (const std::string& source : sources) {
    const kirune::Document doc = kirune::parse_text(source, kirune::ParseOptions::lenient());
    kirune::EpubOptions options;
    options.images = &images;
    options.modified = 1700000000;
    const std::string bytes = doc.render(options);
    const int created = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(created, 0);
    // The descriptor stays with the caller, which closes it itself after the write.
    doc.write_epub(options, created);
    ::close(created);
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // EXPECT_TRUE on the comparison makes a failure print the two sizes and not two whole
    // archives.
    EXPECT_TRUE(written == bytes) << source.substr(0, 40) << ": " << written.size() << " against " << bytes.size();
    EXPECT_FALSE(entries_of(written).empty());

    // Through a descriptor open for writing only, over longer old content.
    {
      std::ofstream old(path, std::ios::binary | std::ios::trunc);
      // The old file is 5000 bytes longer than the book. If the writer did not cut the file to its
      // new length, the leftover x bytes would make the comparison below fail.
      old << std::string(bytes.size() + 5000, 'x');
    }
    // Opened without O_TRUNC and without read access, so the writer has to shorten the file itself
    // and cannot read back what it wrote.
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    doc.write_epub(options, fd);
    ::close(fd);
    std::ifstream again(path, std::ios::binary);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()) == bytes);
  }
  EXPECT_GT(entries_of(kirune::parse_text(chapters).render(kirune::EpubOptions{})).size(), 12u);  // the chapters made parts
  // A descriptor that cannot be written.
  const int read_only = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  // A failed write must come out as an exception, not as a book that is silently incomplete.
  EXPECT_THROW(kirune::parse_text("本文").write_epub({}, read_only), std::runtime_error);
  ::close(read_only);
  std::filesystem::remove(path);
}

// ---------------------------------------------------------------------------
// The parts of the body, through the reader itself.

struct Part {
  std::string html;
};

// What read() returns: the XHTML of the body parts in order, and the headings with the index of
// the part that holds them.
struct Parts {
  std::vector<Part> parts;
  std::vector<kirune::render::book::BookHeading> headings;
};

// The body's parts as the EPUB writes them, before they are made XML-safe.
Parts read(const std::string& source, std::size_t part_size = 200 * 1024, kirune::ParseOptions parse = {}) {
  namespace book = kirune::render::book;
  // The writer appends to one shared buffer and calls end_part at the end of a part. The sink
  // copies the text out and empties the buffer, so that the next part does not begin with the
  // previous one.
  struct Kept final : book::PartSink {
    void end_part(bool, std::string& buffer) override {
      parts->push_back(Part{buffer});
      buffer.clear();
    }
    std::vector<Part>* parts = nullptr;
  };
  // One parser serves all calls, and the next read() parses into it again. Nothing that points
  // into its document may be kept after the return.
  static kirune::parse::Parser driver;
  driver.parse(source, parse);
  const kirune::parse::ParsedDocument* parsed = &driver.document();
  const book::TextStructure& structure = book::find_structure(*parsed);
  book::PartsOptions options;
  options.style.markup = kirune::render::Markup::xhtml;
  options.style.images = book::ImageLinks::package_file;
  options.style.part_size = part_size;
  // DeepContainersAreCapped counts on this value of 32.
  options.style.max_container_depth = 32;
  // Without an image source, illustrations come out as placeholders that name their file.
  book::Illustrations illustrations(nullptr, nullptr);
  Parts out;
  Kept kept;
  kept.parts = &out.parts;
  std::string buffer;
  book::PartWriter writer(*parsed, structure, options, illustrations, kept, buffer);
  writer.run();
  // The list is taken after run(), once the parts have been written.
  out.headings = writer.headings();
  return out;
}

// Takes the text out of markup by dropping tags and line feeds. The flag is set before the copy
// and cleared after it, so both angle brackets are dropped too. Entities stay as written, so &lt;
// remains four characters.
std::string words_of(const std::string& xhtml) {
  std::string out;
  bool in_tag = false;
  for (char c : xhtml) {
    if (c == '<') in_tag = true;
    if (!in_tag && c != '\n') out.push_back(c);
    if (c == '>') in_tag = false;
  }
  return out;
}

// The first half checks where structure splits a text, the second where size does.
TEST(EpubParts, SplitAtTopLevelHeadingsPageBreaksAndSize) {
  // 中見出し is the top level here: it starts parts, 小見出し does not.
  std::string source = "甲［＃「甲」は中見出し］\n乙\n丙［＃「丙」は小見出し］\n丁\n丁［＃「丁」は中見出し］\n戊\n［＃改丁］\n己\n";
  Parts book = read(source);
  // The second 中見出し starts part two and 改丁 starts part three; the 小見出し 丙 stays inside part one.
  ASSERT_EQ(book.parts.size(), 3u);
  EXPECT_EQ(book.parts[0].html,
            "<h3 class=\"kirune-heading kirune-heading-medium\" id=\"kirune-heading-1\">甲</h3>\n<p>乙</p>\n"
            "<h4 class=\"kirune-heading kirune-heading-small\" id=\"kirune-heading-2\">丙</h4>\n<p>丁</p>\n");
  EXPECT_EQ(book.parts[1].html,
            "<h3 class=\"kirune-heading kirune-heading-medium\" id=\"kirune-heading-3\">丁</h3>\n<p>戊</p>\n");
  EXPECT_EQ(book.parts[2].html, "<p>己</p>\n");
  // Part numbers count from 0: the third heading, 丁, stands in the second part.
  EXPECT_EQ(book.headings[2].part, 1u);

  // A long text inside a container, in paragraphs and in one line without a
  // break: parts stay near the limit, reopen the container, lose nothing.
  std::string para;
  // 33 bytes of source become 43 once escaped, so a paragraph is 17200 bytes. That is more than
  // twice the limit of 8192, and the split has to happen inside a line.
  for (int i = 0; i < 400; ++i) para += "あいうえお<&>かきくけこ";
  source = "［＃ここから２字下げ］\n" + para + "\n\n" + para + "\n" + para + "\n［＃ここで字下げ終わり］\n後";
  const std::size_t limit = 8192;
  book = read(source, limit);
  // Three such paragraphs make about 51600 bytes, a little over six times the limit.
  ASSERT_GT(book.parts.size(), 5u);
  std::string all_words;
  for (const auto& part : book.parts) {
    // A part may run over by 8192 bytes, up to 16384. A whole paragraph of 17200 does not fit, so
    // a line left unsplit fails here.
    EXPECT_LE(part.html.size(), limit + 4096 * 2) << part.html.substr(0, 100);
    // Every part has to be well formed alone, so elements open at a split are closed before it and
    // opened again after it.
    EXPECT_EQ(kirune::testing::xhtml_problem(part.html, true), "") << part.html.substr(0, 200);
    all_words += words_of(part.html);
  }
  // The second part begins in the middle of the indented block, so it has to repeat the same div
  // with its class and amount.
  EXPECT_TRUE(book.parts[1].html.starts_with(
      "<div class=\"kirune-container kirune-container-indent kirune-container-indent-2\" data-amount=\"2\">"));
  std::string escaped_para;
  for (int i = 0; i < 400; ++i) escaped_para += "あいうえお&lt;&amp;&gt;かきくけこ";
  // Joining the words of the parts shows that nothing was lost or written twice at a split, and
  // that 後 follows the closed block. Annotations leave no words behind.
  EXPECT_EQ(all_words, escaped_para + escaped_para + escaped_para + "後");
}

TEST(EpubParts, XhtmlWhereTheFragmentWritesHtml) {
  // A bare `hidden` attribute; end-aligned and indented lines are blocks of
  // their own, as on the page.
  const Parts book = read("　注［＃ここに注記］\n\n右へ［＃地から２字上げ］\n\n右端［＃地付き］\n左［＃地付き］右\n［＃２字下げ］下");
  // XML has no attributes without a value, hence hidden="hidden". The third paragraph keeps its
  // three lines together as separate blocks, with line feeds between them and no <br />.
  EXPECT_EQ(book.parts[0].html,
            "<p>　注<span class=\"kirune-annotation\" hidden=\"hidden\">［＃ここに注記］</span></p>\n"
            "<p><span class=\"kirune-line kirune-line-align-end kirune-line-align-end-2\" data-offset=\"2\">右へ"
            "<span class=\"kirune-align-end kirune-align-end-2\" data-offset=\"2\"></span></span></p>\n"
            "<p><span class=\"kirune-line kirune-line-align-end\" data-offset=\"0\">右端"
            "<span class=\"kirune-align-end\" data-offset=\"0\"></span></span>\n"
            "<span class=\"kirune-line\">左<span class=\"kirune-align-end\" data-offset=\"0\"></span>"
            "<span class=\"kirune-align-end-tail\">右</span></span>\n"
            "<span class=\"kirune-line kirune-line-indent kirune-line-indent-2\" data-amount=\"2\">下</span></p>\n");
  EXPECT_EQ(kirune::testing::xhtml_problem(book.parts[0].html, true), "");
}

// Each family of lenient reading's vocabulary in a part of the book: the
// fragment's elements in XHTML, headings with a style as anchors of the
// contents, figures without an image source as the placeholder, a centred
// page as a part of its own.
TEST(EpubParts, EveryFamilyOfTheVocabulary) {
  // A row gives the exact parts its source must produce. The headings default to an empty list, so
  // a row that names none also requires that the contents get none.
  struct Row {
    std::string source;
    std::vector<std::string> parts;
    std::vector<std::string> headings = {};  // labels of the contents
  };
  // These three helpers build expected markup. They insert inner text unescaped, which allows the
  // result of one to be nested in another.
  const auto span = [](const std::string& cls, const std::string& inner) {
    return "<span class=\"" + cls + "\">" + inner + "</span>";
  };
  const auto p = [](const std::string& inner) { return "<p>" + inner + "</p>\n"; };
  const auto hidden = [](const std::string& raw) {
    return "<span class=\"kirune-annotation\" hidden=\"hidden\">" + raw + "</span>";
  };
  const Row rows[] = {
      {"強い［＃「強い」は太字］、［＃斜体］斜め［＃斜体終わり］、角［＃「角」はゴチック］",
       {p(span("kirune-bold", "強い") + "、" + span("kirune-italic", "斜め") + "、" + span("kirune-gothic", "角"))}},
      {"［＃ここから太字］\n強い\n［＃ここで太字終わり］\n後",
       {"<div class=\"kirune-bold\">\n<p>強い</p>\n</div>\n<p>後</p>\n"}},
      {"大［＃「大」は２段階大きな文字］［＃１段階小さな文字］小［＃小さな文字終わり］",
       {p(span("kirune-larger kirune-larger-2", "大") + span("kirune-smaller kirune-smaller-1", "小"))}},
      {"［＃ここから３段階小さな文字］\n小\n［＃ここで小さな文字終わり］",
       {"<div class=\"kirune-smaller kirune-smaller-3\">\n<p>小</p>\n</div>"}},
      {"x2［＃「2」は上付き小文字］H［＃下付き小文字］2［＃下付き小文字終わり］二ヶ［＃「ヶ」は行右小書き］ハ［＃「ハ」は行左小書き］ィ［＃「ィ」は小書き］",
       {p("x<sup class=\"kirune-superscript\">2</sup>H<sub class=\"kirune-subscript\">2</sub>二" +
          span("kirune-small-right", "ヶ") + span("kirune-small-left", "ハ") + span("kirune-small", "ィ"))}},
      {"ABC［＃「ABC」は横組み］\n［＃ここから横組み］\nE=mc2\n［＃ここで横組み終わり］",
       {p(span("kirune-horizontal", "ABC")) + "<div class=\"kirune-horizontal\">\n<p>E=mc2</p>\n</div>"}},
      {"［＃縦中横］12［＃縦中横終わり］と34［＃「34」は縦中横、行左小書き］",
       {p(span("kirune-tcy", "12") + "と<span class=\"kirune-tcy\"><span class=\"kirune-small-left\">34</span></span>")}},
      {"［＃白丸傍点］点［＃白丸傍点終わり］［＃左に傍線］線［＃左に傍線終わり］点［＃「点」に×傍点］",
       {p("<em class=\"kirune-bouten kirune-bouten-white-circle kirune-bouten-right\">点</em>"
          "<em class=\"kirune-bouten kirune-bouten-under-line kirune-bouten-left\">線</em>"
          "<em class=\"kirune-bouten kirune-bouten-cross kirune-bouten-right\">点</em>")}},
      {"囲［＃「囲」は罫囲み］\n［＃ここから罫囲み］\n枠\n［＃ここで罫囲み終わり］",
       {p(span("kirune-keigakomi", "囲")) + "<div class=\"kirune-container kirune-container-keigakomi\">\n<p>枠</p>\n</div>"}},
      {"［＃ここから割り注］\n注\n［＃ここで割り注終わり］",
       {"<div class=\"kirune-container kirune-container-warichu\">\n<p>注</p>\n</div>"}},
      // headings without a style are the book's; run-in and window headings
      // stand in their paragraph and join the contents
      {"［＃中見出し］章［＃中見出し終わり］\n一［＃「一」は同行小見出し］本文\n［＃窓小見出し］窓［＃窓小見出し終わり］文",
       {"<h3 class=\"kirune-heading kirune-heading-medium\" id=\"kirune-heading-1\">章</h3>\n"
        "<p><span class=\"kirune-heading kirune-heading-small kirune-heading-run-in\" id=\"kirune-heading-2\">一</span>"
        "本文<br />\n<span class=\"kirune-heading kirune-heading-small kirune-heading-window\" id=\"kirune-heading-3\">"
        "窓</span>文</p>\n"},
       {"章", "一", "窓"}},
      {"［＃ここから同行大見出し］\n二行の\n見出し\n［＃ここで同行大見出し終わり］",
       {"<div class=\"kirune-heading kirune-heading-large kirune-heading-run-in\" id=\"kirune-heading-1\">\n"
        "<p>二行の<br />\n見出し</p>\n</div>"},
       {"二行の　見出し"}},
      {"［＃ここから２字下げ、折り返して３字下げ］\nあ\n［＃ここで字下げ終わり］\n［＃改行天付き、折り返して２字下げ］い\nう",
       {"<div class=\"kirune-hanging-indent\" style=\"padding-inline-start: 3em; text-indent: -1em;\">\n<p>あ</p>\n</div>\n"
        "<p><span class=\"kirune-hanging-indent\" style=\"padding-inline-start: 2em; text-indent: -2em;\">い</span>"
        "<br />\nう</p>\n"}},
      {"［＃ここから２字下げ、３０字詰め］\nあ\n［＃ここで字詰め終わり］",
       {"<div class=\"kirune-line-length\" style=\"padding-inline-start: 2em; text-indent: 0em; max-inline-size: 30em;\">"
        "\n<p>あ</p>\n</div>"}},
      {"本［＃「本」に「ママ」の注記］［＃左に注記付き］文［＃左に「ぶん」の注記付き終わり］字［＃「字」に「じ」の傍記］",
       {p("<ruby class=\"kirune-note\">本<rp>(</rp><rt>ママ</rt><rp>)</rp></ruby>"
          "<ruby class=\"kirune-note kirune-note-left\">文<rp>(</rp><rt>ぶん</rt><rp>)</rp></ruby>"
          "<ruby class=\"kirune-note-beside\">字<rp>(</rp><rt>じ</rt><rp>)</rp></ruby>")}},
      // no image source here: the placeholder, in a figure with its caption
      {"［＃挿絵（fig1.png、横480×縦418）入る］\n［＃「港の景」のキャプション付きの写真（p.jpg）入る］\n港［＃「港」はキャプション］",
       {"<div class=\"kirune-sashie kirune-sashie-missing\">挿絵（fig1.png）</div>\n"
        "<figure class=\"kirune-figure\"><div class=\"kirune-sashie kirune-sashie-missing\">挿絵（p.jpg）</div>"
        "<figcaption class=\"kirune-caption\">港の景</figcaption></figure>\n" +
        p(span("kirune-caption", "港"))}},
      {"［＃ここからキャプション］\n港\n［＃ここでキャプション終わり］",
       {"<div class=\"kirune-caption\">\n<p>港</p>\n</div>"}},
      {"前\n［＃改ページ］\n［＃ページの左右中央］\n扉\n［＃改ページ］\n後",
       {p("前"), "<div class=\"kirune-page-centre\">\n<p>扉</p>\n</div>", p("後")}},
      {"杜［＃「杜」は底本では「社」］［＃本文終わり］",
       {p("<span class=\"kirune-editor-note\" title=\"社\">杜</span>" + hidden("［＃「杜」は底本では「社」］") +
          hidden("［＃本文終わり］"))}},
      {"いよ／＼ますます／″＼", {p("いよ〳〵ますます〴〵")}},
  };
  for (const Row& row : rows) {
    // The part size is far above these texts, so a second part can come only from structure, such
    // as the page breaks around the centred page.
    const Parts book = read(row.source, 200 * 1024, kirune::ParseOptions::lenient());
    std::vector<std::string> parts;
    for (const Part& part : book.parts) {
      parts.push_back(part.html);
      EXPECT_EQ(kirune::testing::xhtml_problem(part.html, true), "") << row.source;
    }
    // Comparing the vectors checks the number of parts as well as their content.
    EXPECT_EQ(parts, row.parts) << row.source;
    std::vector<std::string> labels;
    for (const auto& h : book.headings) labels.push_back(h.label);
    EXPECT_EQ(labels, row.headings) << row.source;
  }
}

// Illustrations with their images: a figure of the package's file, its size
// and its description; a centred page's content document has its class.
TEST(EpubArchive, FiguresAndACentredPage) {
  // fig1.png is used by two annotations and gone.png is left out on purpose.
  const MapImages images({{"fig1.png", kPng}});
  kirune::EpubOptions options;
  options.images = &images;
  options.modified = 1700000000;
  std::vector<std::string> warnings;
  // The callback stores into warnings by reference, so the vector must outlive the render call.
  options.warn = [&](std::string_view line) { warnings.emplace_back(line); };
  const std::string source =
      "［＃挿絵（fig1.png、横480×縦418）入る］\n［＃「港」のキャプション付きの図（fig1.png）入る］\n"
      "［＃図（gone.png）入る］\n［＃改ページ］\n［＃ページの左右中央］\n扉\n";
  const auto entries = entries_of(kirune::parse_text(source, kirune::ParseOptions::lenient()).render(options));
  const Entry* text = find(entries, "OEBPS/text0001.xhtml");
  const Entry* centred = find(entries, "OEBPS/text0002.xhtml");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(centred, nullptr);
  // Two uses of one file make a single package entry: there is an image001 and no image002.
  EXPECT_NE(find(entries, "OEBPS/images/image001.png"), nullptr);
  EXPECT_EQ(find(entries, "OEBPS/images/image002.png"), nullptr);
  // The size 480×418 comes from the annotation, not from the 32×32 image, and the second figure,
  // which gives no size, has none. Its caption also serves as the alternative text. Without a
  // title in the text or the options, the document title is "kirune".
  EXPECT_EQ(text->data, head("kirune", "vertical") +
                            "<body class=\"kirune-text\">\n"
                            "<figure class=\"kirune-figure\"><img src=\"images/image001.png\" alt=\"挿絵\" width=\"480\" "
                            "height=\"418\" /></figure>\n"
                            "<figure class=\"kirune-figure\"><img src=\"images/image001.png\" alt=\"港\" />"
                            "<figcaption class=\"kirune-caption\">港</figcaption></figure>\n"
                            "<div class=\"kirune-sashie kirune-sashie-missing\">挿絵（gone.png）</div>\n"
                            "</body>\n</html>\n");
  EXPECT_EQ(centred->data, head("kirune", "vertical") +
                               "<body class=\"kirune-text kirune-page-centre-page\">\n"
                               "<div class=\"kirune-page-centre\">\n<p>扉</p>\n</div>\n</body>\n</html>\n");
  // Exactly one warning is expected, for the missing file; the two uses of the existing one stay
  // silent.
  EXPECT_EQ(warnings, std::vector<std::string>{"illustration gone.png not found"});
}

TEST(EpubParts, DeepContainersAreCapped) {
  std::string source;
  for (int i = 0; i < 100; ++i) source += "［＃ここから１字下げ］\n";
  source += "中\n";
  for (int i = 0; i < 100; ++i) source += "［＃ここで字下げ終わり］\n";
  // The default parse options let the 100 indent blocks nest, so the depth reaches far beyond the
  // limit.
  const Parts book = read(source);
  ASSERT_EQ(book.parts.size(), 1u);
  EXPECT_EQ(kirune::testing::xhtml_problem(book.parts[0].html, true), "");
  std::size_t divs = 0;
  for (std::size_t at = book.parts[0].html.find("<div"); at != std::string::npos; at = book.parts[0].html.find("<div", at + 1)) {
    ++divs;
  }
  // Of 100 containers, 32 become elements. Those nested deeper write no div, and their closing
  // marks must not write an end tag either, which the check for well-formed markup above would
  // catch.
  EXPECT_EQ(divs, 32u);

  // A run-in heading's block too deep for an element keeps its anchor, which
  // the contents link to. (Nested, not replacing, indent blocks build the depth.)
  std::string deep;
  // 40 open blocks put the heading that follows beyond the limit of 32.
  for (int i = 0; i < 40; ++i) deep += "［＃ここから１字下げ］\n";
  deep += "［＃ここから同行小見出し］\n見出し\n［＃ここで同行小見出し終わり］\n";
  // Under the unchanged lenient options a new indent block would take the place of the open one,
  // and the depth would not build up.
  kirune::ParseOptions nesting = kirune::ParseOptions::lenient();
  nesting.replacing_blocks = false;
  const Parts vocabulary = read(deep, 200 * 1024, nesting);
  ASSERT_EQ(vocabulary.parts.size(), 1u);
  EXPECT_NE(vocabulary.parts[0].html.find("<div id=\"kirune-heading-1\"></div>"), std::string::npos);
  EXPECT_EQ(kirune::testing::xhtml_problem(vocabulary.parts[0].html, true), "");
  // The heading stays in the contents with its label, although its block got an empty anchor in
  // place of its own element.
  ASSERT_EQ(vocabulary.headings.size(), 1u);
  EXPECT_EQ(vocabulary.headings[0].label, "見出し");
}

// XHTML text has the five escapes and U+FFFD for each character XML does
// not allow; HTML text keeps those characters. Each row is tried alone
// (byte by byte) and behind 64 bytes of prose (the vectorised search), with
// every function that escapes.
TEST(EpubText, XmlEscapesAndImageTypes) {
  using kirune::render::Markup;
  struct Row {
    std::string in, xhtml, html;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // A literal is split after \x01 because b is a hexadecimal digit and would join the escape.
  // Strings that contain a NUL are built with their length, as the constructor from a plain
  // literal stops there.
  const std::vector<Row> rows = {
      {"", "", ""},
      {"a\x01" "b\tc\n", "a" + fffd + "b\tc\n", "a\x01" "b\tc\n"},
      {std::string("x\0y", 3), "x" + fffd + "y", std::string("x\0y", 3)},
      {"<&>\"'\x1F\x7F", "&lt;&amp;&gt;&quot;&#x27;" + fffd + "\x7F", "&lt;&amp;&gt;&quot;&#x27;\x1F\x7F"},
      // U+FFFE and U+FFFF go; U+FFFD, U+FFEE, the full-width parenthesis and
      // a private-use character (other 0xEF leads) stay.
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xEF\xBF\xAE\xEF\xBC\x88\xEF\xA3\xBF",
       fffd + fffd + fffd + "\xEF\xBF\xAE\xEF\xBC\x88\xEF\xA3\xBF",
       "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xEF\xBF\xAE\xEF\xBC\x88\xEF\xA3\xBF"},
      // A lead byte at the very end, and one a byte short of a character.
      {"z\xEF", "z\xEF", "z\xEF"},
      {"z\xEF\xBF", "z\xEF\xBF", "z\xEF\xBF"},
  };
  const std::string prose(64, 'p');
  for (const Row& r : rows) {
    // 64 bytes put the character under test behind a full stretch with nothing to escape, so a
    // search working in blocks has to find it in a later block or in the tail.
    for (const std::string& before : {std::string(), prose}) {
      SCOPED_TRACE(before + r.in);
      std::string xhtml, simple_xhtml, html, simple_html;
      kirune::render::escape_text(before + r.in, xhtml, Markup::xhtml);
      kirune::render::escape_text_simple(before + r.in, simple_xhtml, Markup::xhtml);
      kirune::render::escape_text(before + r.in, html, Markup::html);
      // Called without a markup argument, escape_text_simple writes HTML.
      kirune::render::escape_text_simple(before + r.in, simple_html);
      EXPECT_EQ(xhtml, before + r.xhtml);
      EXPECT_EQ(simple_xhtml, before + r.xhtml);
      EXPECT_EQ(html, before + r.html);
      EXPECT_EQ(simple_html, before + r.html);
    }
  }
  using kirune::render::book::image_media_type;
  EXPECT_EQ(image_media_type(kPng), "image/png");
  // 8 bytes of signature, 8 of chunk length and type and 4 of width make 20, so the height is
  // missing and the type is refused.
  EXPECT_EQ(image_media_type(kPng.substr(0, 20)), "");             // header cut short
  // A GIF keeps its width and height as little-endian pairs right after the six signature bytes,
  // here 1×1.
  EXPECT_EQ(image_media_type(std::string("GIF89a\x01\0\x01\0\0\0\0", 13)), "image/gif");
  EXPECT_EQ(image_media_type(std::string("GIF89a\0\0\x01\0\0\0\0", 13)), "");  // no width
  // SOI, an APP0 segment, then a baseline frame header 1×1.
  const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00", 21);
  EXPECT_EQ(image_media_type(jpeg), "image/jpeg");
  // Twelve bytes end after the length of the frame header, before the dimensions. Markers alone
  // are not enough for the type to be accepted.
  EXPECT_EQ(image_media_type(jpeg.substr(0, 12)), "");
  // SVG is not among the recognised types, and like plain text it gives an empty result.
  EXPECT_EQ(image_media_type("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), "");
  EXPECT_EQ(image_media_type("hello"), "");
}

}  // namespace

// headings(), the page's contents and the EPUB's navigation list the same
// headings, with the same labels and levels, whatever form a heading takes.
TEST(ReaderHeadings, OutlinePageAndBookAgree) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> expected;  // "LEVEL label"
  };
  // Levels are 1 for 大見出し, 2 for 中見出し and 3 for 小見出し. Several rows expect an empty list: there the
  // marks cover part of a line or miss their target, and none of the three outputs may list them.
  const std::vector<Case> cases = {
      {"two hints over the line's words: the first makes the heading",
       "序［＃「序」は大見出し］［＃「序」は中見出し］\n本文", {"1 序"}},
      {"two hints over the same word in a line of more words: a span, no heading",
       "序 序［＃「序」は大見出し］［＃「序」は中見出し］\n本文", {}},
      {"a hint whose target stands on the line before marks nothing",
       "第一章\nここで［＃「第一章」は大見出し］\n本文", {}},
      {"a hint over a gaiji: the resolved character",
       "※［＃「てへん＋劣」、第3水準1-84-77］［＃「※［＃「てへん＋劣」、第3水準1-84-77］」は中見出し］\n本文",
       {"2 挘"}},
      {"a hint after the line's words, behind an indent", "［＃５字下げ］第一章［＃「第一章」は中見出し］\n本文",
       {"2 第一章"}},
      {"a hint over a ruby: the base", "　第一章　吾輩《わがはい》［＃「第一章　吾輩」は大見出し］　\n本文",
       {"1 第一章　吾輩"}},
      {"a line that is one pair, with a ruby and a gaiji",
       "［＃中見出し］｜猫《ねこ》※［＃「木＋怱」、第3水準1-85-87］［＃中見出し終わり］\n本文", {"2 猫楤"}},
      {"a block of two lines", "［＃ここから小見出し］\n見出しの\n二行目\n［＃ここで小見出し終わり］\n本文",
       {"3 見出しの　二行目"}},
      {"a run-in heading", "一［＃「一」は同行小見出し］本文", {"3 一"}},
      {"a window heading", "［＃窓中見出し］窓［＃窓中見出し終わり］文", {"2 窓"}},
      {"parts of lines are spans, no headings",
       "本文の第二［＃「第二」は小見出し］です。\n文中の［＃中見出し］見出し［＃中見出し終わり］です。", {}},
      {"every form in one text, in text order",
       "［＃大見出し］上［＃大見出し終わり］\n中［＃「中」は中見出し］\n一［＃「一」は同行小見出し］本文\n"
       "［＃ここから小見出し］\n下\n［＃ここで小見出し終わり］\n",
       {"1 上", "2 中", "3 一", "3 下"}},
  };
  // (id, label) of each link in `html` whose target names a heading.
  const auto links = [](const std::string& html) {
    // For href="text0001.xhtml#kirune-heading-1">一</a> this gives kirune-heading-1 and 一. Stepping
    // over the # starts the id, and quote + 2 skips the closing quote and the bracket. It works
    // for links within a page and for links into other documents.
    std::vector<std::pair<std::string, std::string>> out;
    const std::string mark = "#kirune-heading-";
    for (std::size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at + 1)) {
      const std::size_t quote = html.find('"', at);
      const std::size_t close = html.find("</a>", quote);
      out.emplace_back(html.substr(at + 1, quote - at - 1), html.substr(quote + 2, close - quote - 2));
    }
    return out;
  };
  // Indexed by level; slot 0 is there so that the numbers match.
  const std::array<std::string_view, 4> level_names = {"", "large", "medium", "small"};
  for (const Case& c : cases) {
    const kirune::Document doc = kirune::parse_text(c.text, kirune::ParseOptions::lenient());
    std::vector<std::string> outline;
    for (const kirune::Heading& h : doc.headings()) outline.push_back(std::to_string(h.level) + " " + h.label);
    EXPECT_EQ(outline, c.expected) << c.what;

    const std::string page = doc.render(kirune::PageOptions{});
    const std::size_t nav_end = page.find("</nav>");
    // A page without headings may have no contents at all. That counts as an empty list, which the
    // rows without headings expect.
    const auto contents = links(nav_end == std::string::npos ? std::string() : page.substr(0, nav_end));
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < contents.size(); ++i) {
      const auto& [id, label] = contents[i];
      // Ids are numbered from 1 in text order, without gaps.
      EXPECT_EQ(id, "kirune-heading-" + std::to_string(i + 1)) << c.what;
      // The element the link names carries the heading's level.
      const std::size_t element = page.find("id=\"" + id + "\"", nav_end);
      ASSERT_NE(element, std::string::npos) << c.what << " " << id;
      // Steps back to the start of the tag, so that its attributes before the id can be read. This
      // relies on the class being written ahead of the id.
      const std::size_t tag = page.rfind('<', element);
      unsigned level = 0;
      for (unsigned l = 1; l <= 3; ++l) {
        // The searched stretch ends before the id, so the number in the id cannot be taken for a
        // level class. If no class matches, the level stays 0 and the comparison below fails.
        if (page.substr(tag, element - tag).find("kirune-heading-" + std::string(level_names[l])) != std::string::npos) {
          level = l;
        }
      }
      listed.push_back(std::to_string(level) + " " + label);
    }
    EXPECT_EQ(listed, c.expected) << c.what;

    std::vector<std::string> nav;
    // links() returns copies, so the temporary archive may go away before the loop body runs.
    // Links to whole documents carry no heading anchor and are left out.
    for (const auto& [id, label] : links(find(entries_of(doc.render(kirune::EpubOptions{})), "OEBPS/nav.xhtml")->data)) {
      nav.push_back(label);
    }
    std::vector<std::string> labels;
    for (const std::string& e : c.expected) labels.push_back(e.substr(e.find(' ') + 1));
    EXPECT_EQ(nav, labels) << c.what;
  }
}
