#include "kirune/render/standalone.h"

#include "kirune/render/node_html.h"

namespace kirune::render {

std::string standalone_page(std::string_view fragment, std::string_view title, bool vertical) {
  const std::string_view css = default_stylesheet();
  std::string out;
  out.reserve(fragment.size() + css.size() + 512);
  out.append("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n");
  out.append("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  escape_text_simple(title, out);
  out.append("</title>\n<style>\n");
  out.append(css);
  out.append("</style>\n</head>\n<body class=\"kirune-page");
  if (vertical) out.append(" kirune-vertical");
  out.append("\">\n<main class=\"kirune-text\">\n");
  out.append(fragment);
  out.append("</main>\n</body>\n</html>\n");
  return out;
}

}  // namespace kirune::render
