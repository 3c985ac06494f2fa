/*
 * Routes a parse to one writer per format; the JSON formats each pass on a single list from it.
 */
#include "kirune/render/formats.h"

#include "kirune/json/views.h"
#include "kirune/render/html.h"
#include "kirune/render/notation.h"

namespace kirune::render {

void render_format(const parse::ParsedDocument& doc, Format format, std::string& out) {
  switch (format) {
    case Format::html: render_html(doc, out); return;
    case Format::notation: serialize(doc, out); return;
    case Format::diagnostics_json: json::serialize_diagnostics(doc.diagnostics, out); return;
    case Format::nodes_json: json::serialize_nodes(doc.source_nodes, out); return;
    case Format::pairs_json: json::serialize_pairs(doc.pair_links, out); return;
  }
  // Only a value without a case gets here; a reused buffer must not keep its old contents.
  out.clear();
}

}  // namespace kirune::render
