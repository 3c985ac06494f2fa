#include "corpus.h"

#include <random>
#include <string_view>
#include <vector>

namespace kirune::bench {
namespace {

// Code points as UTF-8, drawn from fixed pools.
void put(std::string& out, char32_t cp) {
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr std::u32string_view kKanji =
    U"海山川空雨風雪花草木森林石岩砂町村道橋家門窓庭池島港船灯火水氷光影夜朝昼夕月星日年時間人手足目耳口心体声言話語"
    U"書読見聞思知行来帰立座歩走待会別生死愛恋夢色白黒赤青緑金銀古新長短高低遠近静深浅明暗冷温";

// Writes the prose either in notation or, from the same random draws, as
// Markdown: a ruby becomes *base*(reading), a ｜ ruby **base**(reading), an
// emphasis annotation **target**, a note in parentheses, a right-aligned line
// a heading; paragraphs are separated by a blank line.
class Writer {
 public:
  Writer(std::size_t bytes, bool markdown) : rng_(20261215), markdown_(markdown) { out_.reserve(bytes + 4096); }

  std::string run(std::size_t bytes) {
    while (out_.size() < bytes) paragraph();
    return std::move(out_);
  }

 private:
  int roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  void kana() { put(out_, static_cast<char32_t>(U'ぁ' + roll(83))); ++chars_; }
  void kanji() { put(out_, kKanji[static_cast<std::size_t>(roll(static_cast<int>(kKanji.size())))]); ++chars_; }
  void mark(std::u8string_view s) { out_.append(s.begin(), s.end()); }

  void ruby() {
    const int base = 1 + roll(3);
    if (markdown_) mark(u8"*");
    for (int i = 0; i < base; ++i) kanji();
    mark(markdown_ ? u8"*(" : u8"《");
    for (int i = 0; i < base * 2; ++i) kana();
    mark(markdown_ ? u8")" : u8"》");
  }

  void bar_ruby() {
    mark(markdown_ ? u8"**" : u8"｜");
    kana();
    kanji();
    mark(markdown_ ? u8"**(" : u8"《");
    for (int i = 0; i < 4; ++i) kana();
    mark(markdown_ ? u8")" : u8"》");
  }

  void annotation() {
    switch (roll(3)) {
      case 0: {
        if (markdown_) {
          mark(u8"**");
          for (int i = 0; i < 3; ++i) kanji();
          mark(u8"**");
          break;
        }
        // Emphasis on the characters just written.
        const std::size_t start = out_.size();
        for (int i = 0; i < 3; ++i) kanji();
        const std::string target = out_.substr(start);
        mark(u8"［＃「");
        out_ += target;
        mark(u8"」に傍点］");
        break;
      }
      case 1:
        mark(markdown_ ? u8"（" : u8"［＃「");
        kanji();
        kanji();
        mark(markdown_ ? u8"は底本では" : u8"」は底本では「");
        kanji();
        kanji();
        mark(markdown_ ? u8"）" : u8"」］");
        break;
      default:
        if (markdown_) {
          mark(u8"\n\n## ");
        } else {
          mark(u8"［＃地付き］");
        }
        break;
    }
  }

  void sentence_piece() {
    ++since_ruby_;
    ++since_bar_;
    ++since_annotation_;
    if (since_annotation_ >= 2000) {
      since_annotation_ = 0;
      annotation();
    } else if (since_bar_ >= 500) {
      since_bar_ = 0;
      bar_ruby();
    } else if (since_ruby_ >= 60) {
      since_ruby_ = 0;
      ruby();
    } else if (roll(4) == 0) {
      kanji();
    } else {
      kana();
    }
  }

  void paragraph() {
    const bool dialogue = roll(3) == 0;
    mark(dialogue ? u8"「" : u8"　");
    const int length = 150 + roll(100);
    for (int i = 0; i < length; ++i) {
      sentence_piece();
      if (roll(25) == 0) mark(u8"、");
    }
    mark(dialogue ? u8"」\n" : u8"。\n");
    if (markdown_) mark(u8"\n");
  }

  std::mt19937 rng_;
  bool markdown_;
  std::string out_;
  std::size_t chars_ = 0;
  int since_ruby_ = 0, since_bar_ = 0, since_annotation_ = 0;
};

}  // namespace

std::string realistic_text(std::size_t bytes) { return Writer(bytes, false).run(bytes); }

std::string realistic_markdown(std::size_t bytes) { return Writer(bytes, true).run(bytes); }

std::string nested(std::string_view open, std::string_view close, std::size_t depth, std::size_t bytes) {
  std::string block;
  for (std::size_t i = 0; i < depth; ++i) block.append(open);
  block.append("\xE3\x81\x82");  // あ
  for (std::size_t i = 0; i < depth; ++i) block.append(close);
  block.push_back('\n');
  std::string out;
  out.reserve(bytes + block.size());
  do out.append(block);
  while (out.size() < bytes);
  return out;
}

std::string absent_targets(std::size_t bytes, std::size_t count) {
  const std::string prose = realistic_text(bytes);
  std::string out;
  out.reserve(bytes + count * 48);
  const std::size_t step = prose.size() / (count + 1);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Cut at a line feed so that no character is split.
    std::size_t cut = prose.find('\n', pos + step);
    if (cut == std::string::npos) break;
    out.append(prose, pos, cut - pos);
    out.append("\xEF\xBC\xBB\xEF\xBC\x83\xE3\x80\x8C");  // ［＃「
    out.append("target-" + std::to_string(i) + "-absent");
    out.append("\xE3\x80\x8D\xE3\x81\xAB\xE5\x82\x8D\xE7\x82\xB9\xEF\xBC\xBD");  // 」に傍点］
    pos = cut;
  }
  out.append(prose, pos);
  return out;
}

std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes);
  while (out.size() + unit.size() <= bytes) out.append(unit);
  return out;
}

}  // namespace kirune::bench
