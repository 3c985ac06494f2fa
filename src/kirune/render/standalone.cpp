#include "kirune/render/standalone.h"

#include "kirune/render/node_html.h"

namespace kirune::render {

void standalone_head(std::string_view title, bool vertical, std::string& out) {
  out.append("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n");
  out.append("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  escape_text_simple(title, out);
  out.append("</title>\n<style>\n");
  out.append(default_stylesheet());
  out.append("</style>\n</head>\n<body class=\"kirune-page");
  if (vertical) out.append(" kirune-vertical");
  out.append("\">\n<main class=\"kirune-text\">\n");
}

std::string_view standalone_tail() { return "</main>\n</body>\n</html>\n"; }

std::string standalone_page(std::string_view fragment, std::string_view title, bool vertical) {
  std::string out;
  out.reserve(fragment.size() + default_stylesheet().size() + 512);
  standalone_head(title, vertical, out);
  out.append(fragment);
  out.append(standalone_tail());
  return out;
}

}  // namespace kirune::render
