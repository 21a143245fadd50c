/*
 * Text helpers: split_any cuts a string into views at any of several separators, and
 * percent_decode_lossy chains percent-decoding with lossy UTF-8 reading.
 */
#include "config/text.h"

#include "base/utf8.h"
#include "url/url.h"

namespace vessmark::config {

std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  const auto is_separator = [separators](char c) {
    for (char s : separators)
      if (c == s) return true;
    return false;
  };
  std::size_t start = 0;
  // Running up to size inclusive emits the last piece: "a,,b" gives "a", "", "b", and "" gives one
  // empty piece; pieces are views into `text`.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_separator(text[i])) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) { return utf8::decode_lossy(url::percent_decode(text)); }

}  // namespace vessmark::config
