// The normalized-text writer: sentinel forms, registry keys and entries,
// source nodes, and the node-list JSON written from them.
#include <gtest/gtest.h>

#include "doc_builder.h"
#include "kirune/json/views.h"
#include "support.h"

namespace kirune::parse {
namespace {

using core::ContainerKind;
using core::NodeKind;
using syntax::NodeRef;
using test::DocBuilder;
using test::u8;

TEST(Writer, BlockLeafStandsBetweenLineFeedPairs) {
  DocBuilder d;
  d.text("a").lf().node(NodeRef::without_record(NodeKind::page_break), u8(u8"［＃改ページ］")).lf().text("b");
  const ParsedDocument doc = d.build();
  EXPECT_EQ(std::string_view(doc.normalized), u8(u8"a\n\n\n\uE002\n\n\nb"));
  ASSERT_EQ(doc.registry_keys, std::vector<std::uint32_t>{4});
  EXPECT_EQ(doc.registry_values[0].tag, EntryTag::BlockLeaf);
  EXPECT_EQ(doc.registry_values[0].node.kind, NodeKind::page_break);
  ASSERT_EQ(doc.source_nodes.size(), 1u);
  EXPECT_EQ(doc.source_nodes[0].span, (core::Span{2, 23}));
  EXPECT_EQ(json::serialize_nodes(doc.source_nodes),
            R"({"schema_version":1,"data":[{"kind":"pageBreak","span":{"start":2,"end":23}}]})");
}

TEST(Writer, ContainersAndAdjacentInlineNodes) {
  DocBuilder d;
  d.container(true, ContainerKind::Indent, 2, "OPEN")
      .text("x")
      .node(NodeRef::without_record(NodeKind::indent, 1), "I1")
      .node(NodeRef::without_record(NodeKind::align_end, 0), "A0")
      .container(false, ContainerKind::Indent, 0, "CLOSE")
      .container(false, ContainerKind::AlignEnd, 0, "STRAY");
  const ParsedDocument doc = d.build();
  EXPECT_EQ(std::string_view(doc.normalized),
            u8(u8"\n\n\uE003\n\nx\uE001\uE001\n\n\uE004\n\n\n\n\uE004\n\n"));
  // Keys in text order 2, 8, 11, 16, 23; stored in Eytzinger order.
  EXPECT_EQ(doc.registry_keys, (std::vector<std::uint32_t>{16, 8, 23, 2, 11}));
  const RegistryEntry* open = doc.lookup(2);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->tag, EntryTag::ContainerOpen);
  EXPECT_EQ(open->container, ContainerKind::Indent);
  EXPECT_EQ(open->amount, 2);
  EXPECT_EQ(doc.lookup(11)->node.kind, NodeKind::align_end);
  EXPECT_EQ(doc.lookup(11)->tag, EntryTag::InlineNode);
  EXPECT_EQ(doc.lookup(8)->node.amount, 1);
  EXPECT_EQ(doc.lookup(23)->container, ContainerKind::AlignEnd);
  EXPECT_EQ(doc.lookup(3), nullptr);
  EXPECT_EQ(json::serialize_nodes(doc.source_nodes),
            R"({"schema_version":1,"data":[)"
            R"({"kind":"containerOpen","span":{"start":0,"end":4}},)"
            R"({"kind":"indent","span":{"start":5,"end":7}},)"
            R"({"kind":"alignEnd","span":{"start":7,"end":9}},)"
            R"({"kind":"containerClose","span":{"start":9,"end":14}},)"
            R"({"kind":"containerClose","span":{"start":14,"end":19}}]})");
}

TEST(Writer, EmptyParseHasEmptyProducts) {
  DocBuilder d;
  const ParsedDocument doc = d.build();
  EXPECT_TRUE(doc.normalized.empty());
  EXPECT_TRUE(doc.registry_keys.empty());
  EXPECT_TRUE(doc.source_nodes.empty());
  EXPECT_EQ(json::serialize_nodes(doc.source_nodes), R"({"schema_version":1,"data":[]})");
}

TEST(WriterDeathTest, TextRunsMustAlignToCharacters) {
  std::pmr::monotonic_buffer_resource arena;
  const std::string text = u8(u8"漢字");
  NormalizedWriter w(text, &arena, 0);
  EXPECT_DEATH(w.write_token(Token::text_run({1, 3})), "span must align to UTF-8 char boundaries in source");
}

}  // namespace
}  // namespace kirune::parse
