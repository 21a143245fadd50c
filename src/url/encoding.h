#pragma once
// Byte-level helpers shared by the URL parser, its host parser and the URL
// pattern matcher: UTF-8 conversion and the percent-encode sets.
#include <cstdint>
#include <string>
#include <string_view>

namespace vessmark::url::detail {

enum class EncodeSet : uint8_t {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `cp` as UTF-8, each byte in `set` written as "%XX" (upper-case hex).
void append_percent_encoded(std::string& out, char32_t cp, EncodeSet set);
// Same for bytes that already are UTF-8.
void append_percent_encoded(std::string& out, std::string_view utf8, EncodeSet set);

// Decodes UTF-8, every ill-formed sequence becoming one U+FFFD (the WHATWG
// "UTF-8 decode without BOM" replacement rule, maximal subparts).
std::u32string decode_utf8_lossy(std::string_view bytes);

inline bool is_ascii_alpha(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(char32_t c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
int hex_value(char32_t c);

}  // namespace vessmark::url::detail
