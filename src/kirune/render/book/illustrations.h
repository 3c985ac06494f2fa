#pragma once
// Illustrations of a book: each name the text gives is looked up once
// through the ImageSource, its media type found from its first bytes, and
// written as a data: URL (the page) or as a file of the package (EPUB).
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kirune/render/node_html.h"
#include "kirune/syntax/nodes.h"
#include "kirune/types.h"

namespace kirune::render::book {

struct BookImage {
  std::string name;          // as written in the text
  std::string package_name;  // EPUB: "images/image001.png"
  std::string media_type;
  std::string bytes;
};

class Illustrations {
 public:
  Illustrations(const ImageSource* source, const std::function<void(std::string_view)>* warn)
      : source_(source), warn_(warn) {}

  // The image `name` stands for, or nullptr when it cannot be shown (a
  // warning says why, once per name).
  const BookImage* find(std::string_view name);

  // Every image found, in the order of first use.
  const std::vector<BookImage>& images() const { return images_; }

 private:
  const ImageSource* source_;
  const std::function<void(std::string_view)>* warn_;
  std::vector<BookImage> images_;
  std::unordered_map<std::string, int> index_;  // name -> index in images_, -1 when unusable
};

// How a part refers to an image.
enum class ImageLinks : std::uint8_t {
  data_url,      // the bytes inline, base64
  package_file,  // the image's file in the package
};

// <div class="kirune-sashie">…</div> for `image`, or the placeholder naming
// `name` when it is nullptr.
void append_illustration(std::string_view name, const BookImage* image, ImageLinks links, Markup markup,
                         std::string& out);

// An illustration the wider vocabulary read: <figure class="kirune-figure">
// with its image (its description as the alt text, its size when given) and
// its caption; when `image` is nullptr, the placeholder naming its file (in a
// figure with the caption when it has one).
void append_figure(const syntax::SashieNode& figure, const BookImage* image, ImageLinks links, Markup markup,
                   std::string& out);

// The media type of an image from its first bytes: image/png, image/jpeg or
// image/gif; empty for anything else.
std::string_view image_media_type(std::string_view bytes);

// `in` in base64 with padding.
void append_base64(std::string_view in, std::string& out);

}  // namespace kirune::render::book
