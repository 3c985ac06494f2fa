#pragma once
// Builds a parse by hand: source pieces and the tokens the classify walk
// would emit for them, written through the real normalized-text writer. Lets
// renderers be tested on every node kind independently of the recognisers.
#include <memory_resource>
#include <string>
#include <vector>

#include "kirune/pipeline/borrowed.h"
#include "kirune/pipeline/document.h"
#include "kirune/syntax/alloc.h"
#include "kirune/syntax/borrowed/intern.h"

namespace kirune::test {

class DocBuilder {
 public:
  DocBuilder() : interner_(&arena_, 0), ctx_{&arena_, &interner_} {}

  const syntax::ParseContext& ctx() const { return ctx_; }

  DocBuilder& text(std::string_view s) {
    add(s, [](spec::Span span) { return pipeline::Token::text_run(span); });
    return *this;
  }
  DocBuilder& lf() {
    add("\n", [](spec::Span span) { return pipeline::Token::line_feed(span.start); });
    return *this;
  }
  DocBuilder& node(syntax::NodeRef n, std::string_view source = "[node]") {
    add(source, [n](spec::Span span) { return pipeline::Token::of_node(n, span); });
    return *this;
  }
  DocBuilder& container(bool open, spec::ContainerKind k, std::uint8_t amount,
                        std::string_view source = "[container]") {
    add(source, [=](spec::Span span) {
      return pipeline::Token::of_container(
          open ? pipeline::TokenTag::ContainerOpen : pipeline::TokenTag::ContainerClose, k, amount, span);
    });
    return *this;
  }

  pipeline::ParsedDocument build() {
    pipeline::NormalizedWriter writer(sanitized_, &arena_);
    for (const auto& t : tokens_) writer.write_token(t);
    pipeline::WriterOutput out = writer.finish();
    return pipeline::ParsedDocument{std::move(out.registry_keys), std::move(out.registry_values), {},
                                    std::move(out.normalized), pipeline::lexer::PairLinks(&arena_),
                                    std::move(out.source_nodes)};
  }

  // Convenience builders for node kinds.
  syntax::Content plain(std::string_view s) { return syntax::Content::from_plain(interner_.intern(s)); }

 private:
  template <class F>
  void add(std::string_view s, F make) {
    const auto start = static_cast<std::uint32_t>(sanitized_.size());
    sanitized_.append(s);
    tokens_.push_back(make(spec::Span{start, static_cast<std::uint32_t>(sanitized_.size())}));
  }

  std::pmr::monotonic_buffer_resource arena_;
  syntax::Interner interner_;
  syntax::ParseContext ctx_;
  std::string sanitized_;
  std::vector<pipeline::Token> tokens_;
};

}  // namespace kirune::test
