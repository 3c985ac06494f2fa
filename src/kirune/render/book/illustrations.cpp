// Illustrations. Names in; image bytes, media types and <img> elements out.
#include "kirune/render/book/illustrations.h"

#include <cstdio>
#include <optional>

#include "kirune/render/node_html.h"

namespace kirune::render::book {

// Turns illustration names from the text into HTML, reading each image's bytes through an
// ImageSource. Illustrations::find reads a name's bytes, has image_media_type recognise the
// format, and remembers the outcome, good or bad, in index_. The caller passes the resulting
// pointer, or nullptr, to append_illustration or append_figure. These write a placeholder for
// nullptr, and otherwise an <img> whose source is either the package file name or the bytes run
// through append_base64.
void append_base64(std::string_view in, std::string& out) {
  constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const auto v = static_cast<std::uint32_t>(static_cast<unsigned char>(in[i]) << 16 |
                                              static_cast<unsigned char>(in[i + 1]) << 8 |
                                              static_cast<unsigned char>(in[i + 2]));
    out.push_back(kDigits[v >> 18]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(kDigits[(v >> 6) & 63]);
    out.push_back(kDigits[v & 63]);
  }
  // One or two bytes are left over, and padding fills the group to four characters: "M" gives
  // "TQ==" and "Ma" gives "TWE=".
  if (i < in.size()) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(in[i]) << 16);
    if (i + 1 < in.size()) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i + 1]) << 8);
    out.push_back(kDigits[v >> 18]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
}

// A failed lookup is stored as -1, so later calls neither read the source nor warn again. The
// pointer returned points into images_, and adding another image can move the elements, so use it
// before the next find of a new name.
const BookImage* Illustrations::find(std::string_view name) {
  const std::string key(name);
  auto found = index_.find(key);
  if (found == index_.end()) {
    int index = -1;
    std::optional<std::string> bytes;
    if (source_ != nullptr) bytes = source_->read(name);
    const auto warn = [&](const std::string& line) {
      if (warn_ != nullptr && *warn_) (*warn_)(line);
    };
    if (!bytes) {
      warn("illustration " + key + " not found");
    } else if (image_media_type(*bytes).empty()) {
      warn("illustration " + key + " is not a PNG, JPEG or GIF image");
    } else {
      index = static_cast<int>(images_.size());
      BookImage img;
      img.name = key;
      img.media_type = std::string(image_media_type(*bytes));
      const std::string_view ext = img.media_type == "image/png" ? ".png" : img.media_type == "image/gif" ? ".gif" : ".jpg";
      char num[16];
      // Only usable images take a number, so there are no gaps: index 0 becomes images/image001
      // plus the extension.
      std::snprintf(num, sizeof num, "%03d", index + 1);
      img.package_name = std::string("images/image") + num + std::string(ext);
      img.bytes = std::move(*bytes);
      images_.push_back(std::move(img));
    }
    found = index_.emplace(key, index).first;
  }
  return found->second < 0 ? nullptr : &images_[static_cast<std::size_t>(found->second)];
}

namespace {

void missing(std::string_view name, Markup markup, std::string& out) {
  out.append("<div class=\"kirune-sashie kirune-sashie-missing\">挿絵（");
  escape_text(name, out, markup);
  out.append("）</div>");
}

void image_source(const BookImage& image, ImageLinks links, std::string& out) {
  if (links == ImageLinks::package_file) {
    out.append(image.package_name);
    return;
  }
  out.append("data:");
  out.append(image.media_type);
  out.append(";base64,");
  append_base64(image.bytes, out);
}

}  // namespace

void append_illustration(std::string_view name, const BookImage* image, ImageLinks links, Markup markup,
                         std::string& out) {
  if (image == nullptr) return missing(name, markup, out);
  out.append("<div class=\"kirune-sashie\"><img src=\"");
  image_source(*image, links, out);
  out.append("\" alt=\"挿絵\" /></div>");
}

void append_figure(const syntax::SashieNode& s, const BookImage* image, ImageLinks links, Markup markup,
                   std::string& out) {
  // Only a plain, non-empty caption counts. Without one, a missing image gets the bare placeholder
  // and no figure around it.
  const bool caption = s.caption.is_plain() && !s.caption.plain().empty();
  if (image == nullptr && !caption) return missing(s.file, markup, out);
  out.append("<figure class=\"kirune-figure\">");
  if (image == nullptr) {
    missing(s.file, markup, out);
  } else {
    out.append("<img src=\"");
    image_source(*image, links, out);
    // The src attribute is still open here, so this call has to come straight after the source.
    figure_image_end(s, out, markup);
  }
  if (caption) {
    out.append("<figcaption class=\"kirune-caption\">");
    escape_text(s.caption.plain(), out, markup);
    out.append("</figcaption>");
  }
  out.append("</figure>");
}

// The result views a string literal, so it stays valid after the image bytes are moved or freed.
std::string_view image_media_type(std::string_view b) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  // The header each format's readers look at first must be there, with a
  // size that is not zero.
  if (b.starts_with("\x89PNG\r\n\x1A\n")) {
    // 33 bytes cover the 8-byte signature and the whole IHDR chunk. The explicit length 8 is
    // needed because the literal starts with zero bytes.
    if (b.size() < 33 || b.substr(8, 8) != std::string_view("\0\0\0\x0DIHDR", 8)) return {};
    const bool sized = (byte(16) | byte(17) | byte(18) | byte(19)) != 0 && (byte(20) | byte(21) | byte(22) | byte(23)) != 0;
    return sized ? "image/png" : std::string_view{};
  }
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) {
    if (b.size() < 13) return {};
    // Width and height take two bytes each; OR-ing a pair tests for zero whatever the byte order.
    return (byte(6) | byte(7)) != 0 && (byte(8) | byte(9)) != 0 ? "image/gif" : std::string_view{};
  }
  if (b.starts_with("\xFF\xD8")) {
    // Segments up to the first start-of-frame, which holds the size.
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
      if (byte(i) != 0xFF) return {};
      const unsigned marker = byte(i + 1);
      // Extra FF bytes may pad a marker, so step one byte and look again.
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      // These markers stand alone, with no length field to skip.
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
        i += 2;
        continue;
      }
      // The length counts its own two bytes but not the marker: 00 10 means 16, so i moves on by
      // 18.
      const std::size_t length = byte(i + 2) << 8 | byte(i + 3);
      if (length < 2) return {};
      // C4, C8 and CC lie within the frame header range but are not frame headers.
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        if (length < 7 || i + 9 > b.size()) return {};
        const bool sized = (byte(i + 5) | byte(i + 6)) != 0 && (byte(i + 7) | byte(i + 8)) != 0;
        return sized ? "image/jpeg" : std::string_view{};
      }
      if (marker == 0xD9 || marker == 0xDA) return {};  // image data before any frame header
      i += 2 + length;
    }
    return {};
  }
  return {};
}

}  // namespace kirune::render::book
