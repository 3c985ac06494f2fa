// Standalone page. Parse in; one HTML5 document out, in chunks.
#include "kirune/render/page.h"

#include <utility>

#include "kirune/render/book/parts.h"
#include "kirune/render/book/structure.h"
#include "kirune/render/node_html.h"
#include "kirune/render/stylesheets.h"

namespace kirune::render {
namespace {

using namespace book;

// The page's parts: the body, then the colophon in a <section> of its own,
// each ending in a line feed.
class PageParts final : public PartSink {
 public:
  PageParts(Sink& sink, std::size_t chunk, std::size_t part_start)
      : sink_(sink), chunk_(chunk), part_start_(part_start) {}

  void flush(std::string& buffer) override {
    if (buffer.size() < chunk_) return;
    note(buffer);
    sink_.write(buffer);
    buffer.clear();
    part_start_ = 0;
  }

  void end_part(bool colophon, std::string& buffer) override {
    note(buffer);
    if (written_ && last_ != '\n') buffer.push_back('\n');
    if (colophon) buffer.append("</section>\n");
    written_ = false;
    part_start_ = buffer.size();
  }

  void begin_colophon(std::string& buffer) override {
    buffer.append("<section class=\"kirune-colophon\">\n");
    part_start_ = buffer.size();
  }

 private:
  // What the part wrote since its start is in the buffer.
  void note(const std::string& buffer) {
    if (buffer.size() <= part_start_) return;
    written_ = true;
    last_ = buffer.back();
  }

  Sink& sink_;
  std::size_t chunk_;
  std::size_t part_start_;  // where the part's own text begins in the buffer
  bool written_ = false;    // the part is not empty
  char last_ = 0;           // its last byte
};

}  // namespace

void write_page(const parse::ParsedDocument& doc, const PageOptions& options, std::string& out, Sink& sink,
                std::size_t chunk) {
  const TextStructure& structure = find_structure(doc);
  const FrontMatter front = read_front_matter(doc, structure, Markup::html, options.title, options.author);
  // The contents come before the text, so the headings are found first.
  const std::vector<BookHeading> headings = contents_headings(structure, options.keep_notes);

  const std::string_view css = default_stylesheet();
  const std::string_view reader_css = reader_stylesheet();
  out.clear();
  out.reserve(chunk + chunk / 4 + css.size() + reader_css.size() + vocabulary_stylesheet().size() + 4096);
  out.append("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n");
  out.append("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  escape_text_simple(front.title.empty() ? std::string_view(options.fallback_title) : std::string_view(front.title), out);
  out.append("</title>\n<style>\n");
  out.append(css);
  out.append(reader_css);
  if (doc.leniency.wider_vocabulary) out.append(vocabulary_stylesheet());
  out.append("</style>\n</head>\n<body class=\"kirune-page");
  if (options.vertical) out.append(" kirune-vertical");
  out.append("\">\n<main class=\"kirune-text\">\n");
  append_title_page(front, "", out);
  if (!headings.empty()) {
    out.append("<nav class=\"kirune-contents\">\n<h2 class=\"kirune-contents-title\">目次</h2>\n");
    std::vector<ContentsEntry> entries;
    entries.reserve(headings.size());
    for (std::size_t i = 0; i < headings.size(); ++i) {
      std::string link(1, '#');
      link.append(heading_id(i));
      entries.push_back(ContentsEntry{headings[i].level, std::move(link), headings[i].label});
    }
    append_contents_list(entries, Markup::html, out);
    out.append("</nav>\n");
  }

  Illustrations illustrations(options.images, options.warn ? &options.warn : nullptr);
  PageParts parts(sink, chunk, out.size());
  PartsOptions body;
  body.keep_notes = options.keep_notes;
  PartWriter(doc, structure, body, illustrations, parts, out).run();
  out.append("</main>\n</body>\n</html>\n");
  sink.write(out);
  out.clear();
}

}  // namespace kirune::render
