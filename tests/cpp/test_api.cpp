// The public interface as a caller uses it: one header, parse, render into
// strings, caller buffers and sinks, typed views, errors, a reused parser.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kirune/kirune.h"
#include "kirune/parse/parser.h"
#include "kirune/parse/self_check.h"

namespace {

using kirune::Format;

const std::string kIndented = "［＃ここから２字下げ］\n漢《かん》\n［＃ここで字下げ終わり］";

TEST(Api, EveryFormatOfOneText) {
  const kirune::Document doc = kirune::parse_text(kIndented);
  EXPECT_EQ(doc.html(),
            "<div class=\"kirune-container kirune-container-indent kirune-container-indent-2\" data-amount=\"2\">\n"
            "<p><ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby></p>\n</div>");
  EXPECT_EQ(doc.render(kirune::Format::notation), "\n\n［＃ここから2字下げ］\n\n｜漢《かん》\n\n［＃ここで字下げ終わり］\n\n");
  EXPECT_EQ(doc.render(Format::nodes_json),
            R"({"schema_version":1,"data":[{"kind":"containerOpen","span":{"start":0,"end":33}},)"
            R"({"kind":"ruby","span":{"start":34,"end":49}},{"kind":"containerClose","span":{"start":50,"end":86}}]})");
  EXPECT_EQ(doc.render(Format::diagnostics_json), R"({"schema_version":1,"data":[]})");
  EXPECT_EQ(doc.render(Format::pairs_json),
            R"({"schema_version":1,"data":[{"kind":"bracket","open":{"start":0,"end":3},"close":{"start":30,"end":33}},)"
            R"({"kind":"ruby","open":{"start":37,"end":40},"close":{"start":46,"end":49}},)"
            R"({"kind":"bracket","open":{"start":50,"end":53},"close":{"start":83,"end":86}}]})");
  EXPECT_EQ(doc.options(), kirune::ParseOptions::strict());
}

TEST(Api, TypedViewsMatchTheJsonViews) {
  const kirune::Document doc = kirune::parse_text(kIndented);
  const std::vector<kirune::Node> nodes = doc.nodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].kind, kirune::NodeKind::container_open);
  EXPECT_EQ(nodes[1].kind, kirune::NodeKind::ruby);
  EXPECT_EQ(nodes[1].kind_name(), "ruby");
  EXPECT_EQ(nodes[1].span, (kirune::Span{34, 49}));
  EXPECT_EQ(nodes[2].kind_name(), "containerClose");
  const std::vector<kirune::Pair> pairs = doc.pairs();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1].kind, kirune::PairKind::ruby);
  EXPECT_EQ(pairs[1].close, (kirune::Span{46, 49}));

  struct Row {
    std::string source;
    kirune::DiagnosticKind kind;
    kirune::Severity severity;
    kirune::Span span;
    kirune::PairKind pair;
    std::uint32_t codepoint;
    std::string_view code;
  };
  const Row rows[] = {
      {"「あ", kirune::DiagnosticKind::unclosed_bracket, kirune::Severity::error, {0, 3}, kirune::PairKind::quote, 0,
       "kirune::lex::unclosed_bracket"},
      {"a》", kirune::DiagnosticKind::unmatched_close, kirune::Severity::error, {1, 4}, kirune::PairKind::ruby, 0,
       "kirune::lex::unmatched_close"},
      {"x\uE001y", kirune::DiagnosticKind::source_contains_pua, kirune::Severity::warning, {1, 4},
       kirune::PairKind::bracket, 0xE001, "kirune::lex::source_contains_pua"},
  };
  for (const Row& row : rows) {
    const std::vector<kirune::Diagnostic> d = kirune::parse_text(row.source).diagnostics();
    ASSERT_EQ(d.size(), 1u) << row.source;
    EXPECT_EQ(d[0].kind, row.kind) << row.source;
    EXPECT_EQ(d[0].severity, row.severity) << row.source;
    EXPECT_EQ(d[0].span, row.span) << row.source;
    EXPECT_EQ(d[0].pair, row.pair) << row.source;
    EXPECT_EQ(d[0].codepoint, row.codepoint) << row.source;
    EXPECT_EQ(d[0].code, row.code) << row.source;
  }
}

TEST(Api, SpansPointIntoTheSanitizedText) {
  const kirune::Document doc = kirune::parse_text("\xEF\xBB\xBF" "a\r\n漢《かん》");
  EXPECT_EQ(doc.sanitized_text(), "a\n漢《かん》");
  const kirune::Span ruby = doc.nodes().at(0).span;
  EXPECT_EQ(doc.sanitized_text().substr(ruby.start, ruby.end - ruby.start), "漢《かん》");
}

// No node in the list is empty, in either reading. Every construct the walk
// emits stands for bytes of the source: a ruby, an annotation, a gaiji or a
// container boundary spans at least its brackets, and the Open end of a
// quoted target the wider vocabulary wraps spans the target's words, which a
// quotation never leaves empty. So no kind is excused: an empty span would
// be a node reported for words that are there, over none of them. The
// lenient parses' self-check adds that each wrapped Open stands over its own
// target. On the samples and on random texts dense in marks, vocabulary
// forms and bodies with white space at their ends.
TEST(Api, EveryNodeSpansSomeOfTheSource) {
  std::vector<std::string> texts;
  for (const char* sample : {"sample.txt", "every-construct.txt"}) {
    std::ifstream in(std::string(KIRUNE_SAMPLES_DIR) + "/" + sample, std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(texts.back().empty()) << sample;
  }
  // Marks and words, and whole forms with white space in their bodies.
  const std::string pieces[] = {"｜", "《", "》", "［＃", "］", "［", "※", "〔", "〕", "「", "」", "\n", " ", "　",
                                "猫", "し", "漢", "か", "改ページ", "「猫」に傍点", "「猫」は太字", "太字", "太字終わり",
                                "２字下げ", "「無」に傍点", "丸1」、U+2460", "e'",
                                "猫［＃「猫」は太字］", "猫［＃ 「猫」は太字　］", "し［＃\t「し」に傍点］",
                                "し［＃ 「し」は小見出し］", "猫［＃「猫」に「ねこ」のルビ ］", "猫［＃　「猫」は縦中横］",
                                "［＃ ここから太字］\n", "［＃ここで太字終わり ］\n", "［＃ 太字］猫［＃太字終わり　］"};
  std::mt19937 rng(23);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (int i = 0, n = 1 + round % 50; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    texts.push_back(text);
  }
  std::size_t wrapped = 0;  // lenient texts with a quoted target wrapped, for the loop's reach
  for (const std::string& text : texts) {
    for (const kirune::ParseOptions options : {kirune::ParseOptions::strict(), kirune::ParseOptions::lenient()}) {
      const kirune::Document doc = kirune::parse_text(text, options);
      const std::size_t size = doc.sanitized_text().size();
      const std::vector<kirune::Node> nodes = doc.nodes();
      for (const kirune::Node& n : nodes) {
        ASSERT_LT(n.span.start, n.span.end) << n.kind_name() << " in " << text;
        ASSERT_LE(n.span.end, size) << n.kind_name() << " in " << text;
      }
      if (options.is_strict()) continue;
      const kirune::ParseOptions leniency = kirune::ParseOptions::lenient();
      kirune::parse::Parser driver;
      driver.parse(text, leniency);
      EXPECT_TRUE(kirune::parse::self_check(driver.document()).empty()) << text;
      for (std::size_t k = 0; k + 1 < nodes.size(); ++k) {
        wrapped += !nodes[k].family.empty() && nodes[k].span.end == nodes[k + 1].span.start &&
                   nodes[k].kind_name() == nodes[k + 1].kind_name();
      }
    }
  }
  EXPECT_GT(wrapped, 20u);
}

// A document keeps what it reads, rewritten by sanitizing or not, short (an
// arena copy) or long (the rewritten text kept as it is), after the caller's
// buffer is gone (a sanitizer build sees any read of the freed one).
TEST(Api, DocumentsOutliveTheirSource) {
  const std::string filler(70000, 'x');
  for (const std::string& lead : {std::string(), filler}) {
    for (const std::string& text : {lead + "a\r\n漢《かん》［＃改ページ］", lead + "a\n漢《かん》［＃改ページ］"}) {
      auto source = std::make_unique<std::string>(text);
      kirune::Parser parser;
      const kirune::Document& reused = parser.parse(*source);
      kirune::Document fresh = kirune::parse_text(*source);
      source->assign(source->size(), 'x');
      source.reset();
      for (const kirune::Document* doc : {&reused, static_cast<const kirune::Document*>(&fresh)}) {
        EXPECT_EQ(doc->sanitized_text(), lead + "a\n漢《かん》［＃改ページ］");
        EXPECT_EQ(doc->render(kirune::Format::notation), lead + "a\n｜漢《かん》\n\n［＃改ページ］\n\n");
        EXPECT_EQ(doc->nodes().at(0).span.start, lead.size() + 2);
      }
    }
  }
}

class Chunks final : public kirune::Sink {
 public:
  void write(std::string_view bytes) override { parts.emplace_back(bytes); }
  std::string joined() const {
    std::string s;
    for (const std::string& p : parts) s += p;
    return s;
  }
  std::vector<std::string> parts;
};

TEST(Api, CallerBuffersAndSinksReceiveTheSameBytes) {
  const kirune::Document doc = kirune::parse_text("｜吾輩《わがはい》は猫である。［＃改ページ］");
  const std::string expected = doc.html();
  std::string buffer = "left over from before";
  doc.render(Format::html, buffer);
  EXPECT_EQ(buffer, expected);
  Chunks sink;
  doc.render(Format::html, sink);
  EXPECT_EQ(sink.joined(), expected);
  for (Format f : {Format::html, Format::notation, Format::diagnostics_json, Format::nodes_json, Format::pairs_json}) {
    Chunks each;
    doc.render(f, each);
    EXPECT_EQ(each.joined(), doc.render(f)) << static_cast<int>(f);
  }
  std::string appended = "> ";
  kirune::StringSink to_string(appended);
  doc.render(Format::notation, to_string);
  EXPECT_EQ(appended, "> ｜吾輩《わがはい》は猫である。\n\n［＃改ページ］\n\n");
  Chunks page;
  kirune::PageOptions options;
  options.title = "猫";
  options.vertical = true;
  doc.render(options, page);
  EXPECT_EQ(page.joined(), doc.render(options));
  EXPECT_NE(page.joined().find("<title>猫</title>"), std::string::npos);
  EXPECT_NE(page.joined().find(expected), std::string::npos);
}

TEST(Api, AReusedParserGivesWhatFreshParsesGive) {
  const std::string texts[] = {kIndented, "", "「あ", std::string(5000, 'x') + "漢《かん》", kIndented};
  kirune::Parser parser;
  for (const std::string& text : texts) {
    const kirune::Document& doc = parser.parse(text);
    const kirune::Document fresh = kirune::parse_text(text);
    for (Format f : {Format::html, Format::notation, Format::diagnostics_json, Format::nodes_json, Format::pairs_json}) {
      EXPECT_EQ(doc.render(f), fresh.render(f)) << text.substr(0, 20);
    }
  }
}

// The structure (front lines, symbol-explanation block, colophon, headings)
// is kept with a document once a reader asks for it: a reused parser must
// start the next text without it, whichever reader asked first, also after
// a refused text. Texts whose parts stand at different offsets show a stale
// record.
TEST(Api, AReusedParserFindsEachTextsOwnStructure) {
  const std::string ruler(55, '-');
  const std::string book = "題名\n著者\n\n" + ruler + "\n記号《きごう》［＃注記］\n" + ruler +
                           "\n\n［＃大見出し］一［＃大見出し終わり］\n本文《ほんぶん》\n［＃中見出し］二［＃中見出し終わり］\n"
                           "続き\n\n底本：「本」\n";
  const std::string texts[] = {book, "前置き\n" + book, "", "本文だけ\n底本：なし\n", "ab\xFF", book};
  const kirune::TextOptions body_only{kirune::RubyText::base, true};
  const auto findings = [](const kirune::Document& doc) {
    std::string out;
    doc.findings([&](const kirune::Finding& f) { out += std::to_string(f.span.start) + ","; });
    return out;
  };
  const auto headings = [](const kirune::Document& doc) {
    std::string out;
    for (const kirune::Heading& h : doc.headings()) out += h.label + "/";
    return out;
  };
  kirune::Parser parser;
  for (const kirune::ParseOptions& options : {kirune::ParseOptions::strict(), kirune::ParseOptions::lenient()}) {
    for (const bool findings_first : {true, false}) {
      for (const std::string& text : texts) {
        const kirune::Document* doc = nullptr;
        try {
          doc = &parser.parse(text, options);
        } catch (const kirune::Error&) {
          continue;
        }
        // The findings with the wider vocabulary ask for the block only; the
        // page, for every part. A fresh parse answers each alone.
        const std::string early = findings_first ? findings(*doc) : "";
        EXPECT_EQ(doc->render(kirune::PageOptions{}), kirune::parse_text(text, options).render(kirune::PageOptions{}));
        EXPECT_EQ(doc->render(body_only), kirune::parse_text(text, options).render(body_only));
        EXPECT_EQ(findings(*doc), findings(kirune::parse_text(text, options)));
        if (findings_first) {
          EXPECT_EQ(early, findings(*doc));
        }
        EXPECT_EQ(headings(*doc), headings(kirune::parse_text(text, options)));
      }
    }
  }
  // The parts were found: the title page, no block, no colophon.
  const kirune::Document doc = kirune::parse_text(book, kirune::ParseOptions::lenient());
  const std::string page = doc.render(kirune::PageOptions{});
  EXPECT_NE(page.find("<title>題名</title>"), std::string::npos);
  EXPECT_EQ(page.find("記号"), std::string::npos);
  EXPECT_EQ(doc.render(body_only), "一\n本文\n二\n続き\n\n");
  EXPECT_EQ(headings(doc), "一/二/");
}

// Parser::html writes what parse() and html() give, in both readings, after
// a parse and before another; a refused text writes nothing.
TEST(Api, HtmlWrittenWhileParsingIsTheDocumentsHtml) {
  const std::string texts[] = {kIndented, "", "「あ", std::string(20000, 'x') + "\n漢《かん》\n\n" + kIndented};
  kirune::Parser parser;
  for (const std::string& text : texts) {
    for (const kirune::ParseOptions& options : {kirune::ParseOptions::strict(), kirune::ParseOptions::lenient()}) {
      const std::string expected = kirune::parse_text(text, options).html();
      parser.parse(kIndented);
      Chunks sink;
      parser.html(text, options, sink);
      EXPECT_EQ(sink.joined(), expected) << text.substr(0, 20);
      EXPECT_EQ(parser.parse("a").html(), "<p>a</p>\n");
    }
  }
  Chunks nothing;
  EXPECT_THROW(parser.html("ab\xFF", {}, nothing), kirune::Error);
  EXPECT_TRUE(nothing.parts.empty());
}

TEST(Api, InvalidUtf8IsAnErrorValueAndTheParserStaysUsable) {
  kirune::Parser parser;
  EXPECT_EQ(parser.parse("漢《かん》").html(), "<p><ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby></p>\n");
  const std::string bad[] = {"ab\xFF", "漢\xE6\xBC", "\xC0\x80", "\xED\xA0\x80"};
  const std::uint64_t offsets[] = {2, 3, 0, 0};
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    EXPECT_EQ(kirune::valid_utf8_length(bad[i]), offsets[i]);
    try {
      parser.parse(bad[i]);
      ADD_FAILURE() << "no error for case " << i;
    } catch (const kirune::Error& e) {
      EXPECT_EQ(e.code(), kirune::ErrorCode::invalid_utf8);
      EXPECT_EQ(e.offset(), offsets[i]);
    }
  }
  EXPECT_EQ(parser.parse("a").html(), "<p>a</p>\n");
  EXPECT_FALSE(kirune::version().empty());
  EXPECT_NE(kirune::stylesheet().find("kirune-"), std::string_view::npos);
}

}  // namespace
