#pragma once
// Builds a parse by hand: source pieces and the tokens the classify walk
// would emit for them, written through the real normalized-text writer. Lets
// renderers be tested on every node kind independently of the recognisers.
#include <memory_resource>
#include <string>
#include <vector>

#include "kirune/parse/normalized_text.h"
#include "kirune/parse/document.h"
#include "kirune/syntax/builders.h"
#include "kirune/syntax/interner.h"

namespace kirune::test {

class DocBuilder {
 public:
  DocBuilder() : interner_(&arena_, 0), ctx_{&arena_, &interner_} {}

  const syntax::ParseContext& ctx() const { return ctx_; }

  DocBuilder& text(std::string_view s) {
    add(s, [](core::Span span) { return parse::Token::text_run(span); });
    return *this;
  }
  DocBuilder& lf() {
    add("\n", [](core::Span span) { return parse::Token::line_feed(span.start); });
    return *this;
  }
  DocBuilder& node(syntax::NodeRef n, std::string_view source = "[node]") {
    add(source, [n](core::Span span) { return parse::Token::of_node(n, span); });
    return *this;
  }
  DocBuilder& container(bool open, core::ContainerKind k, std::uint8_t amount,
                        std::string_view source = "[container]") {
    add(source, [=](core::Span span) {
      return parse::Token::of_container(
          open ? parse::TokenKind::ContainerOpen : parse::TokenKind::ContainerClose, k, amount, span);
    });
    return *this;
  }

  parse::ParsedDocument build() {
    parse::NormalizedWriter writer(sanitized_, &arena_, tokens_.size());
    for (const auto& t : tokens_) writer.write_token(t);
    parse::WriterOutput out = writer.finish();
    return parse::ParsedDocument{std::move(out.registry_keys), std::move(out.registry_values), {},
                                    std::move(out.normalized), parse::PairLinks(&arena_),
                                    std::move(out.source_nodes),
                                    std::pmr::vector<parse::LenientConstruct>(&arena_), {},
                                    std::move(out.accent_segments)};
  }

  // Convenience builders for node kinds.
  syntax::Content plain(std::string_view s) { return syntax::Content::from_plain(interner_.intern(s)); }

 private:
  template <class F>
  void add(std::string_view s, F make) {
    const auto start = static_cast<std::uint32_t>(sanitized_.size());
    sanitized_.append(s);
    tokens_.push_back(make(core::Span{start, static_cast<std::uint32_t>(sanitized_.size())}));
  }

  std::pmr::monotonic_buffer_resource arena_;
  syntax::Interner interner_;
  syntax::ParseContext ctx_;
  std::string sanitized_;
  std::vector<parse::Token> tokens_;
};

}  // namespace kirune::test
