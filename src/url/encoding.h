#pragma once
// Byte-level helpers shared by the URL parser, its host parser and the URL
// pattern matcher: UTF-8 sequences, the percent-encode sets, and the table
// scans the parser runs over its input.
#include <array>
#include <cstddef>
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

// One flag per byte value.
using ByteTable = std::array<bool, 256>;

constexpr ByteTable byte_table(std::string_view bytes) {
  ByteTable t{};
  for (char c : bytes) t[static_cast<unsigned char>(c)] = true;
  return t;
}

constexpr ByteTable encode_table(EncodeSet set) {
  ByteTable t{};
  for (int b = 0; b < 256; ++b) t[b] = b < 0x20 || b > 0x7E;
  std::string_view extra;
  switch (set) {
    case EncodeSet::kC0Control: break;
    case EncodeSet::kFragment: extra = " \"<>`"; break;
    case EncodeSet::kQuery: extra = " \"#<>"; break;
    case EncodeSet::kSpecialQuery: extra = " \"#<>'"; break;
    case EncodeSet::kPath: extra = " \"#<>?^`{}"; break;
    case EncodeSet::kUserinfo: extra = " \"#<>?^`{}/:;=@[\\]|"; break;
    case EncodeSet::kComponent: extra = " \"#<>?^`{}/:;=@[\\]|$%&+,"; break;
  }
  for (char c : extra) t[static_cast<unsigned char>(c)] = true;
  return t;
}

bool in_encode_set(unsigned char byte, EncodeSet set);

// What a bulk append does with each byte: copy it, percent-encode it (a byte
// of 0x80 or more with the rest of its UTF-8 sequence), or stop before it.
enum ByteClass : uint8_t { kCopy = 0, kEncode = 1, kStop = 2 };
using ByteClasses = std::array<uint8_t, 256>;

constexpr ByteClasses byte_classes(EncodeSet set, std::string_view stops = {}) {
  ByteClasses classes{};
  const ByteTable encode = encode_table(set);
  for (int b = 0; b < 256; ++b) classes[b] = encode[b] ? kEncode : kCopy;
  for (char c : stops) classes[static_cast<unsigned char>(c)] = kStop;
  return classes;
}

// Appends the character at `i` percent-encoded (one "%XX" per UTF-8 byte; an
// ill-formed sequence as U+FFFD) and returns how many bytes it took.
size_t append_encoded_character(std::string& out, std::string_view input, size_t i);

// The end of the run of kCopy bytes from `i`: the first other byte, or the
// end. Looks at eight bytes a step.
inline size_t skip_copied(std::string_view input, size_t i, const ByteClasses& classes) {
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  const size_t n = input.size();
  while (i + 8 <= n && (classes[p[i]] | classes[p[i + 1]] | classes[p[i + 2]] | classes[p[i + 3]] |
                        classes[p[i + 4]] | classes[p[i + 5]] | classes[p[i + 6]] | classes[p[i + 7]]) == 0)
    i += 8;
  while (i < n && classes[p[i]] == kCopy) ++i;
  return i;
}

// Gives `out` room for `count` more bytes. When it has to grow, it gets room
// for the rest of the run that starts at `from` as well: the bytes up to
// `input`'s end, or for a long input the bytes up to its first kStop byte as
// encoded (so that a long text is written into one buffer, never copied over
// into a bigger one).
void make_room(std::string& out, size_t count, std::string_view input, size_t from, const ByteClasses& classes);

// Appends `input` from `from` up to the first byte of class kStop (or its
// end), percent-encoded as `classes` say ("%XX", upper-case hex), and returns
// where it stopped. An ill-formed UTF-8 sequence is written as U+FFFD,
// encoded, one per maximal ill-formed subpart.
size_t append_percent_encoded_until(std::string& out, std::string_view input, size_t from,
                                    const ByteClasses& classes);

// The whole of `input`, encoded with `set`.
void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set);

// The first position from `from` whose byte is in `stops`, or the end.
inline size_t find_first_of(std::string_view input, size_t from, const ByteTable& stops) {
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  const size_t n = input.size();
  while (from + 8 <= n && !(stops[p[from]] | stops[p[from + 1]] | stops[p[from + 2]] | stops[p[from + 3]] |
                            stops[p[from + 4]] | stops[p[from + 5]] | stops[p[from + 6]] | stops[p[from + 7]]))
    from += 8;
  while (from < n && !stops[p[from]]) ++from;
  return from;
}

// At a byte of 0x80 or more: the length of the well-formed UTF-8 sequence
// starting at `i`, or 0 when it is ill-formed, `*bad` then holding the length
// of its maximal ill-formed subpart (at least 1).
size_t utf8_sequence_length(std::string_view bytes, size_t i, size_t* bad);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

inline bool is_ascii_alpha(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(char32_t c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
int hex_value(char32_t c);

}  // namespace vessmark::url::detail
