#pragma once
// Loads the web-platform-tests URL data kept in tests/fixtures/wpt.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/json.h"

namespace vessmark::url::testing {

// Replaces "\uD8xx" escapes that have no partner with "\uFFFD", as a
// USVString conversion would, so that the strict JSON reader accepts them.
inline std::string replace_lone_surrogate_escapes(const std::string& text) {
  auto escape_at = [&](size_t i, unsigned lo, unsigned hi) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    unsigned v = std::stoul(text.substr(i + 2, 4), nullptr, 16);
    return v >= lo && v <= hi;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (escape_at(i, 0xD800, 0xDBFF)) {
      if (escape_at(i + 6, 0xDC00, 0xDFFF)) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
      continue;
    }
    if (escape_at(i, 0xDC00, 0xDFFF)) {
      out += "\\uFFFD";
      i += 5;
      continue;
    }
    out += text[i];
  }
  return out;
}

inline Json load_wpt(const std::string& name) {
  std::ifstream in(std::string(VESSMARK_WPT_DIR) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing test data " + name);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(replace_lone_surrogate_escapes(text.str()));
}

}  // namespace vessmark::url::testing
