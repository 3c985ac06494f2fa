/*
 * Reads the bytes once from left to right and returns a message at the first fault, so one call
 * reports one problem. Each turn of the main loop starts outside any tag, takes one character,
 * reference, comment, declaration or tag, and moves the index past it. A stack of open element
 * names ties start tags to end tags and also tells whether text or a new element stands at the top
 * level, where a document is held to stricter rules than a fragment.
 */
#pragma once
// A strict well-formedness check for the XHTML the reader writes, shared by
// the tests and the pipeline fuzz target. It knows only what that XHTML
// uses: elements with double-quoted attributes, the XML declaration, the
// doctype, comments and character references.
#include <string>
#include <string_view>
#include <vector>

namespace kirune::testing {

// Empty when `xml` is well formed, else what is wrong and where. A document
// has one root element; a fragment (the content of an element) may hold any
// number of elements and text but must close every element it opens.
inline std::string xhtml_problem(std::string_view xml, bool fragment) {
  // Quotes up to 60 bytes, starting 20 before the fault: for i = 50, bytes 30 to 89. The cut is by
  // bytes, so it may split a UTF-8 character.
  const auto at = [&](std::size_t i, std::string_view what) {
    return std::string(what) + " at byte " + std::to_string(i) + ": " +
           std::string(xml.substr(i > 20 ? i - 20 : 0, 60));
  };
  const auto is_name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
           c == '_' || c == '.';
  };
  // An entity or character reference at i ('&'); its length, or 0.
  const auto reference = [&](std::size_t i) -> std::size_t {
    // XML predefines just these five names, so an HTML name such as &nbsp; gets 0.
    for (std::string_view e : {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"}) {
      if (xml.substr(i).starts_with(e)) return e.size();
    }
    std::size_t j = i + 1;
    if (j < xml.size() && xml[j] == '#') {
      ++j;
      const bool hex = j < xml.size() && xml[j] == 'x';
      if (hex) ++j;
      const std::size_t digits = j;
      while (j < xml.size() && ((xml[j] >= '0' && xml[j] <= '9') ||
                                (hex && ((xml[j] >= 'a' && xml[j] <= 'f') || (xml[j] >= 'A' && xml[j] <= 'F'))))) {
        ++j;
      }
      // At least one digit and the semicolon are required. For "&#x41;" at i = 0, digits is 3 and
      // j stops at 5, giving a length of 6.
      if (j > digits && j < xml.size() && xml[j] == ';') return j + 1 - i;
    }
    return 0;
  };
  // The names are views into `xml`, innermost element last.
  std::vector<std::string_view> open;
  bool root_seen = false;
  std::size_t i = 0;
  while (i < xml.size()) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // count as control characters below.
    const auto c = static_cast<unsigned char>(xml[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return at(i, "control character");
    // In UTF-8 these are EF BF BE and EF BF BF, neither allowed in XML.
    if (c == 0xEF && i + 2 < xml.size() && static_cast<unsigned char>(xml[i + 1]) == 0xBF &&
        static_cast<unsigned char>(xml[i + 2]) >= 0xBE) {
      return at(i, "U+FFFE or U+FFFF");
    }
    // EE 80 81 to EE 80 84 is U+E001 to U+E004. XML allows these private-use characters; rejecting
    // them is this check's own rule.
    if (c == 0xEE && i + 2 < xml.size() && static_cast<unsigned char>(xml[i + 1]) == 0x80 &&
        static_cast<unsigned char>(xml[i + 2]) >= 0x81 && static_cast<unsigned char>(xml[i + 2]) <= 0x84) {
      return at(i, "sentinel code point");
    }
    if (c == '&') {
      const std::size_t n = reference(i);
      if (n == 0) return at(i, "bare &");
      i += n;
      continue;
    }
    // The tag code below consumes each tag's own >, so one met here is in text.
    if (c == '>') return at(i, "bare >");
    if (c != '<') {
      const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
      if (!fragment && open.empty() && !space) return at(i, "text outside the root element");
      ++i;
      continue;
    }
    const std::string_view rest = xml.substr(i);
    if (rest.starts_with("<!--")) {
      // Searching from i + 4 keeps the opening dashes of "<!-->" from serving as the close.
      const std::size_t end = xml.find("-->", i + 4);
      if (end == std::string_view::npos) return at(i, "unterminated comment");
      if (xml.substr(i + 4, end - i - 4).find("--") != std::string_view::npos) return at(i, "-- inside a comment");
      i = end + 3;
      continue;
    }
    if (rest.starts_with("<?") || rest.starts_with("<!DOCTYPE")) {
      if (fragment || root_seen) return at(i, "declaration out of place");
      const std::size_t end = xml.find('>', i);
      if (end == std::string_view::npos) return at(i, "unterminated declaration");
      i = end + 1;
      continue;
    }
    const bool closing = rest.starts_with("</");
    std::size_t j = i + (closing ? 2 : 1);
    const std::size_t name_start = j;
    while (j < xml.size() && is_name_char(xml[j])) ++j;
    const std::string_view name = xml.substr(name_start, j - name_start);
    if (name.empty()) return at(i, "bare <");
    if (closing) {
      if (j >= xml.size() || xml[j] != '>') return at(i, "malformed end tag");
      // Only the innermost element may close: "<b><i></b>" fails because the stack ends in i.
      if (open.empty() || open.back() != name) return at(i, "end tag without its start tag");
      open.pop_back();
      i = j + 1;
      continue;
    }
    // Attributes: name="value", separated by spaces.
    bool empty_element = false;
    while (true) {
      while (j < xml.size() && (xml[j] == ' ' || xml[j] == '\n')) ++j;
      if (j >= xml.size()) return at(i, "unterminated start tag");
      if (xml[j] == '>') break;
      if (xml.substr(j).starts_with("/>")) {
        empty_element = true;
        // Steps from the slash to the >, so both ways out of the loop leave j on the > and i = j +
        // 1 below fits either.
        ++j;
        break;
      }
      const std::size_t attr = j;
      while (j < xml.size() && is_name_char(xml[j])) ++j;
      // The length test comes before the reads of xml[j] and xml[j + 1], which keeps both in
      // range.
      if (j == attr || j + 1 >= xml.size() || xml[j] != '=' || xml[j + 1] != '"') {
        return at(attr, "attribute without a quoted value");
      }
      j += 2;
      while (j < xml.size() && xml[j] != '"') {
        if (xml[j] == '<') return at(j, "< in an attribute value");
        if (xml[j] == '&') {
          const std::size_t n = reference(j);
          if (n == 0) return at(j, "bare & in an attribute value");
          j += n;
          continue;
        }
        ++j;
      }
      if (j >= xml.size()) return at(attr, "unterminated attribute value");
      ++j;
    }
    // Must run before the push: an empty stack here means this element is at the top level.
    if (!fragment && open.empty() && root_seen) return at(i, "a second root element");
    root_seen = true;
    // An empty element has no end tag to pop it, yet it still counts as the root.
    if (!empty_element) open.push_back(name);
    i = j + 1;
  }
  if (!open.empty()) return "element <" + std::string(open.back()) + "> left open";
  // Empty input ends here for a document, while an empty fragment is well formed.
  if (!fragment && !root_seen) return "no root element";
  return {};
}

}  // namespace kirune::testing
