// Standalone page. A book in; one HTML5 document out.
#include "kirune/render/standalone.h"

#include "kirune/render/node_html.h"

namespace kirune::render {

void standalone_page(const Book& book, std::string_view fallback_title, bool vertical, std::string& out) {
  const std::string_view css = default_stylesheet();
  const std::string_view reader_css = reader_stylesheet();
  std::size_t size = css.size() + reader_css.size() + book.title_page.size() + 1024;
  for (const BookPart& part : book.parts) size += part.html.size() + 64;
  out.clear();
  out.reserve(size);
  out.append("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n");
  out.append("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  escape_text_simple(book.title.empty() ? fallback_title : std::string_view(book.title), out);
  out.append("</title>\n<style>\n");
  out.append(css);
  out.append(reader_css);
  out.append("</style>\n</head>\n<body class=\"kirune-page");
  if (vertical) out.append(" kirune-vertical");
  out.append("\">\n<main class=\"kirune-text\">\n");
  out.append(book.title_page);
  if (!book.headings.empty()) {
    out.append("<nav class=\"kirune-contents\">\n<h2 class=\"kirune-contents-title\">目次</h2>\n");
    std::vector<ContentsEntry> entries;
    entries.reserve(book.headings.size());
    for (const BookHeading& h : book.headings) entries.push_back(ContentsEntry{h.level, "#" + h.id, h.label});
    append_contents_list(entries, out);
    out.append("</nav>\n");
  }
  for (const BookPart& part : book.parts) {
    if (part.colophon) out.append("<section class=\"kirune-colophon\">\n");
    out.append(part.html);
    if (!part.html.empty() && part.html.back() != '\n') out.push_back('\n');
    if (part.colophon) out.append("</section>\n");
  }
  out.append("</main>\n</body>\n</html>\n");
}

}  // namespace kirune::render
