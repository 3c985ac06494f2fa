// Normalized text writer. Tokens in, in emission order; normalized text,
// registry and source nodes out. Never looks back at earlier tokens.
#include "kirune/parse/normalized_text.h"

#include <algorithm>
#include <cstring>

#include "kirune/parse/document.h"
#include "kirune/core/fatal.h"
#include "kirune/support/eytzinger_map.h"
#include "kirune/syntax/plain_words.h"

namespace kirune::parse {

NormalizedWriter::NormalizedWriter(std::string_view sanitized, std::pmr::memory_resource* arena,
                                   std::size_t bracket_pairs, NormalizedStream* stream)
    : sanitized_(sanitized), out_(arena), keys_(arena), nodes_(arena), stream_(stream), tortoise_(arena),
      segments_(arena) {
  if (stream_ != nullptr) {
    // A piece, and the line it stops in.
    next_piece_ = std::max<std::size_t>(stream_->piece_size(), 1);
    out_.reserve(std::min(sanitized.size(), next_piece_ + next_piece_ / 2 + 4096));
  } else {
    // A construct's sentinel form is never longer than its source, so the
    // text rarely outgrows its first buffer.
    out_.reserve(sanitized.size());
  }
  // Constructs are bracketed (rubies, annotations, gaiji), so the pair count
  // bounds them in practice; one per 64 bytes caps the guess on texts of
  // brackets alone. The lists grow if a text has more.
  std::size_t expected = std::min(sanitized.size() / 64, bracket_pairs);
  // Streamed, the lists hold one piece's sentinels.
  if (stream_ != nullptr) expected = std::min(expected, next_piece_ / 16 + 16);
  keys_.reserve(expected);
  nodes_.reserve(expected);
}

std::uint32_t NormalizedWriter::position() const {
  const std::uint64_t at = base_ + out_.size();
  if (at > 0xFFFFFFFFu) core::fatal("normalized fits u32 per Phase 0 cap");
  return static_cast<std::uint32_t>(at);
}

// Hands on the text before the last run of line feeds (all of it when
// `last`), with its sentinels. A piece ends where a line feed follows another
// byte, so it never ends inside a sentinel or a line. Each byte is looked at
// here once and moved at most once, so a text that is one long line, or
// line feeds alone, costs no more than one of many lines.
void NormalizedWriter::hand_on(bool last) {
  std::size_t cut = out_.size();
  if (!last) {
    // The last line feed not looked at yet, then back to the first of its
    // run.
    cut = 0;
    const std::size_t from = std::max<std::size_t>(searched_, 1);
    if (out_.size() > from) {
      if (const void* feed = memrchr(out_.data() + from, '\n', out_.size() - from)) {
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(feed) - out_.data());
        while (at > from && out_[at - 1] == '\n') --at;
        if (out_[at - 1] != '\n') cut = at;
      }
    }
    if (cut == 0) {
      searched_ = out_.size();
      next_piece_ = out_.size() + std::max<std::size_t>(stream_->piece_size(), 1);
      // A stretch with no place to cut (one long line, line feeds alone)
      // grows the text as an unstreamed parse holds it: room for all of it
      // at once, not a copy at each doubling.
      if (out_.capacity() < sanitized_.size()) out_.reserve(sanitized_.size());
      return;
    }
  }
  const std::uint64_t end = base_ + cut;
  std::size_t sentinels = 0;
  while (sentinels < keys_.size() && keys_[sentinels] < end) ++sentinels;
  stream_->take(std::string_view(out_).substr(0, cut), base_, std::span<const std::uint32_t>(keys_).first(sentinels),
                std::span<const SourceNode>(nodes_).first(sentinels), last);
  // Only what is not handed on yet is kept.
  keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(sentinels));
  nodes_.erase(nodes_.begin(), nodes_.begin() + static_cast<std::ptrdiff_t>(sentinels));
  out_.erase(0, cut);
  base_ = end;
  // What is left was looked at: no piece can end in it.
  searched_ = out_.size();
  next_piece_ = std::max<std::size_t>(stream_->piece_size(), 1);
}

void NormalizedWriter::record(EntryTag tag, const RegistryEntry& entry, core::Span span) {
  const bool block = tag != EntryTag::InlineNode;
  if (block) out_.append("\n\n");
  keys_.push_back(position());
  nodes_.push_back(SourceNode{entry, span});
  out_.push_back('\xEE');
  out_.push_back('\x80');
  out_.push_back(static_cast<char>(sentinel_byte_for(tag)));
  if (block) out_.append("\n\n");
}

void NormalizedWriter::find_accent_segments(std::span<const PairLink> links) {
  for (const PairLink& link : links) {
    if (link.kind != core::PairKind::tortoise) continue;
    tortoise_.push_back({link.open.start, link.open.start});
    tortoise_.push_back({link.close.start, link.open.start});
  }
  // The links come in closing order: the closers are in text order already,
  // the openers of nested pairs are not.
  std::sort(tortoise_.begin(), tortoise_.end(),
            [](const TortoiseBracket& a, const TortoiseBracket& b) { return a.at < b.at; });
}

// A text run copied to `at` of the normalized text: its brackets open and
// close segments, and its words go to the open segment's.
void NormalizedWriter::track_run(core::Span run, std::uint32_t at) {
  constexpr std::uint32_t kBracket = 3;  // bytes of 〔 and 〕
  std::uint32_t from = run.start;
  for (; next_tortoise_ < tortoise_.size() && tortoise_[next_tortoise_].at < run.end; ++next_tortoise_) {
    const TortoiseBracket& b = tortoise_[next_tortoise_];
    if (b.at < run.start) continue;  // inside a construct: never copied
    if (segment_open_ && from < b.at) segment_words_.add(sanitized_.substr(from, b.at - from));
    const std::uint32_t written = at + (b.at - run.start);
    if (b.at == b.opener) {
      segment_open_ = true;
      segment_opener_ = b.at;
      segment_start_ = written;
      segment_words_ = {};
    } else {
      if (segment_open_ && b.opener == segment_opener_ && segment_words_.holds()) {
        segments_.push_back({segment_start_, written});
      }
      segment_open_ = false;
    }
    from = b.at + kBracket;
  }
  if (segment_open_ && from < run.end) {
    segment_words_.add(sanitized_.substr(from, run.end - from));
    segment_open_ = !segment_words_.failed();
  }
}

// Any other token inside an open segment: an inline node adds its words; a
// line feed, a block or a container ends the segment without its closer.
void NormalizedWriter::track_token(const Token& token) {
  if (token.kind == TokenKind::Node && !token.node.is_block()) {
    node_words_.clear();
    syntax::append_plain(token.node, syntax::RubyText::base, node_words_);
    segment_words_.add(node_words_);
    segment_open_ = !segment_words_.failed();
    return;
  }
  segment_open_ = false;
}

void NormalizedWriter::append_token(const Token& token) {
  if (!tortoise_.empty()) {
    if (token.kind == TokenKind::TextRun) {
      track_run(token.span, position());
    } else if (segment_open_) {
      track_token(token);
    }
  }
  switch (token.kind) {
    case TokenKind::TextRun: {
      const core::Span s = token.span;
      out_.append(core::resolve(s, sanitized_));
      return;
    }
    case TokenKind::LineFeed:
      out_.push_back('\n');
      return;
    case TokenKind::Node: {
      const EntryTag tag = token.node.is_block() ? EntryTag::BlockLeaf : EntryTag::InlineNode;
      RegistryEntry entry = RegistryEntry::of_node(tag, token.node);
      entry.replaces = token.replaces;
      record(tag, entry, token.span);
      return;
    }
    case TokenKind::ContainerOpen: {
      RegistryEntry entry = RegistryEntry::of_container(EntryTag::ContainerOpen, token.container, token.amount);
      entry.replaces = token.replaces;
      record(EntryTag::ContainerOpen, entry, token.span);
      return;
    }
    case TokenKind::ContainerClose:
      record(EntryTag::ContainerClose,
             RegistryEntry::of_container(EntryTag::ContainerClose, token.container, token.amount),
             token.span);
      return;
  }
}

WriterOutput NormalizedWriter::finish(Recycled* recycled) {
  support::EytzingerMap<RegistryEntry> map;
  if (recycled != nullptr) {
    map.keys = std::move(recycled->registry_keys);
    map.values = std::move(recycled->registry_values);
  }
  if (stream_ != nullptr) {
    hand_on(true);
    out_.clear();
    // Nothing reads a registry of a streamed text: the arrays go back empty.
    map.keys.clear();
    map.values.clear();
    return WriterOutput{std::move(out_), std::move(map.keys), std::move(map.values), std::move(nodes_),
                        std::move(segments_)};
  }
  // Each key's entry is its source node's: the registry is built from them.
  support::build_eytzinger_map<RegistryEntry>(
      keys_, nodes_.size(), [this](std::size_t i) { return nodes_[i].entry; }, map);
  return WriterOutput{std::move(out_), std::move(map.keys), std::move(map.values), std::move(nodes_),
                      std::move(segments_)};
}

}  // namespace kirune::parse
