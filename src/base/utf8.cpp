/*
 * Strict UTF-8 handling built on sequence_at, which checks one sequence against the well-formed
 * byte ranges and also reports the length of its maximal ill-formed subpart. decode_at turns that
 * into a code point, or U+FFFD with a length of at least 1. previous_start walks back one
 * character, and validation, lossy repair and both trims are loops over these helpers.
 */
#include "base/utf8.h"

namespace vessmark::utf8 {

namespace {

// Length of the well-formed sequence at text[i], or 0 when ill-formed; `bad`
// receives the length of the maximal ill-formed subpart (at least 1).
std::size_t sequence_at(std::string_view text, std::size_t i, std::size_t* bad, char32_t* cp) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  *bad = 1;
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  std::size_t need;
  // lo and hi bound only the second byte: E0 from A0 and F0 from 90 reject overlong forms, ED up
  // to 9F rejects surrogates, and F4 up to 8F keeps values at or below U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value;
  // C0, C1, F5 to FF and lone continuation bytes reach the else branch, ill-formed with bad = 1.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // A sequence cut off by the end of text is ill-formed; bad keeps the count of bytes already
    // accepted.
    if (i + k >= text.size()) return 0;
    unsigned char b = byte(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    // For E2 82 41, byte 82 passes so bad becomes 2, then 41 fails, and decode_lossy emits one
    // U+FFFD for E2 82 and resumes at 41.
    value = (value << 6) | (b & 0x3F);
    *bad = k + 1;
  }
  *cp = value;
  return need + 1;
}

char32_t decode_at(std::string_view text, std::size_t i, std::size_t* len) {
  std::size_t bad;
  char32_t cp = 0;
  std::size_t n = sequence_at(text, i, &bad, &cp);
  *len = n ? n : bad;
  return n ? cp : 0xFFFD;
}

// Start of the character that ends at `end` (end > 0).
std::size_t previous_start(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  std::size_t steps = 0;
  // Steps back over at most three continuation bytes, the most a four-byte character carries.
  while (start > 0 && steps < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
    ++steps;
  }
  std::size_t len;
  decode_at(text, start, &len);
  // For "A" 80 80 with end 3, the walk reaches 0 and decodes "A" of length 1, which falls short of
  // 3, so 2 is returned.
  if (start + len != end) return end - 1;  // not one character: step one byte
  return start;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad;
    char32_t cp;
    std::size_t n = sequence_at(bytes, i, &bad, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void append_code_point(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad;
    char32_t cp;
    std::size_t n = sequence_at(bytes, i, &bad, &cp);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len;
    char32_t cp = decode_at(text, i, &len);
    if (!is_white_space(cp)) break;
    i += len;
  }
  return text.substr(i);
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = previous_start(text, end);
    std::size_t len;
    char32_t cp = decode_at(text, start, &len);
    // Trimming stops at a non-white character and also at bytes that do not form one whole
    // character ending at end.
    if (start + len != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

bool is_char_boundary(std::string_view text, std::size_t i) {
  // Index 0 and the end count as boundaries, even in empty text; an index past the end does not.
  if (i == 0 || i >= text.size()) return i <= text.size();
  return (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

std::vector<std::string_view> split_at_char_boundaries(std::string_view text, std::size_t budget) {
  std::vector<std::string_view> pieces;
  if (budget == 0) budget = 1;
  if (text.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(start + budget, text.size());
    std::size_t cut = end;
    // For "a" C3 A9 with budget 2, end 2 lands on continuation byte A9, so cut backs up to 1, the
    // piece is "a" and "é" follows whole.
    while (cut > start && cut < text.size() &&
           (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;
    if (cut == start) cut = end;  // no boundary within the budget
    pieces.push_back(text.substr(start, cut - start));
    start = cut;
  }
  return pieces;
}

}  // namespace vessmark::utf8
