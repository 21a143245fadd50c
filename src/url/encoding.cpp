/*
 * Percent-encodes text by encode set. It copies runs of bytes unchanged until a byte needs
 * encoding or stops the run. Each encoded character is checked as UTF-8, and an invalid sequence
 * becomes an encoded U+FFFD. Capacity is reserved ahead, and the exact encoded length is counted
 * only for long inputs.
 */
#include "url/encoding.h"

namespace vessmark::url::detail {
namespace {

// Indexed by static_cast of EncodeSet, so this order must follow the enum's values, as
// kWholeInput's must too.
constexpr std::array<ByteTable, 7> kEncodeTables = {
    encode_table(EncodeSet::kC0Control), encode_table(EncodeSet::kFragment),
    encode_table(EncodeSet::kQuery),     encode_table(EncodeSet::kSpecialQuery),
    encode_table(EncodeSet::kPath),      encode_table(EncodeSet::kUserinfo),
    encode_table(EncodeSet::kComponent),
};

constexpr std::array<ByteClasses, 7> kWholeInput = {
    byte_classes(EncodeSet::kC0Control), byte_classes(EncodeSet::kFragment),
    byte_classes(EncodeSet::kQuery),     byte_classes(EncodeSet::kSpecialQuery),
    byte_classes(EncodeSet::kPath),      byte_classes(EncodeSet::kUserinfo),
    byte_classes(EncodeSet::kComponent),
};

constexpr char kHex[] = "0123456789ABCDEF";

void append_encoded_byte(std::string& out, unsigned char b) {
  // Upper-case hex: 0xC3 becomes "%C3".
  const char text[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
  out.append(text, 3);
}

// The length of the run from `from` up to its first kStop byte (or the end)
// once encoded. Eight bytes a step: each byte weighs what it becomes (1 or
// 3), a kStop byte 0x100, more than eight others can add up to.
size_t encoded_length(std::string_view input, size_t from, const ByteClasses& classes) {
  std::array<uint16_t, 256> weight;
  for (size_t b = 0; b < 256; ++b)
    weight[b] = classes[b] == kStop ? 0x100 : classes[b] == kEncode ? 3 : 1;
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  const size_t n = input.size();
  size_t length = 0;
  size_t i = from;
  for (; i + 8 <= n; i += 8) {
    const unsigned step = weight[p[i]] + weight[p[i + 1]] + weight[p[i + 2]] + weight[p[i + 3]] +
                          weight[p[i + 4]] + weight[p[i + 5]] + weight[p[i + 6]] + weight[p[i + 7]];
    // Eight bytes that are not stops add up to at most 24, so any stop byte pushes the sum to
    // 0x100 or more. That block is then left to the byte loop below.
    if (step >= 0x100) break;
    length += step;
  }
  // Counts the tail and the block with the stop byte, one byte at a time, up to the stop.
  for (; i < n && weight[p[i]] != 0x100; ++i) length += weight[p[i]];
  return length;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return kEncodeTables[static_cast<size_t>(set)][byte]; }

size_t utf8_sequence_length(std::string_view bytes, size_t i, size_t* bad) {
  const auto b0 = static_cast<unsigned char>(bytes[i]);
  *bad = 1;
  size_t need;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // Per the UTF-8 rules, E0 needs A0..BF next (no overlong forms) and ED needs 80..9F (no
    // surrogates). Likewise, F0 needs 90..BF and F4 needs 80..8F (nothing above U+10FFFF).
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    // A sequence cut off by the end of the input is invalid.
    if (i + k >= bytes.size()) return 0;
    const auto b = static_cast<unsigned char>(bytes[i + k]);
    if (b < lower || b > upper) return 0;
    // Only the second byte has a narrowed range; later bytes take 80..BF.
    lower = 0x80;
    upper = 0xBF;
    *bad = k + 1;
  }
  // For example, E2 82 AC gives 3.
  return need + 1;
}

size_t append_encoded_character(std::string& out, std::string_view input, size_t i) {
  const auto b = static_cast<unsigned char>(input[i]);
  if (b < 0x80) {
    append_encoded_byte(out, b);
    return 1;
  }
  size_t bad;
  const size_t length = utf8_sequence_length(input, i, &bad);
  if (length == 0) {
    // One replacement stands for the invalid prefix. For E2 82 41, bad is 2, so 0x41 is handled on
    // the next step.
    out.append("%EF%BF%BD");
    return bad;
  }
  for (size_t k = 0; k < length; ++k) append_encoded_byte(out, static_cast<unsigned char>(input[i + k]));
  return length;
}

void make_room(std::string& out, size_t count, std::string_view input, size_t from, const ByteClasses& classes) {
  // Nothing happens when the spare capacity already covers `count`.
  if (out.capacity() - out.size() >= count) return;
  // Counting costs a pass over the input; it pays off where growing would
  // copy and touch fresh memory again and again.
  constexpr size_t kCountFrom = size_t{256} << 10;
  size_t rest = input.size() - from;
  // Below 256 KiB, the raw rest of the input serves as the estimate. From there on, the exact
  // encoded length up to the next stop is counted.
  if (rest >= kCountFrom) rest = encoded_length(input, from, classes);
  // Reserves at least `count`.
  out.reserve(out.size() + (rest > count ? rest : count));
}

size_t append_percent_encoded_until(std::string& out, std::string_view input, size_t from,
                                    const ByteClasses& classes) {
  const size_t n = input.size();
  size_t run = from;
  size_t i = from;
  while (true) {
    i = skip_copied(input, i, classes);
    make_room(out, i - run, input, run, classes);
    // The bytes from `run` up to `i` are appended unchanged.
    out.append(input.data() + run, i - run);
    // Returns the index of the stop byte, or n, for the caller to resume from.
    if (i == n || classes[static_cast<unsigned char>(input[i])] == kStop) return i;
    i += append_encoded_character(out, input, i);
    run = i;
  }
}

void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
  (void)append_percent_encoded_until(out, input, 0, kWholeInput[static_cast<size_t>(set)]);
}

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  // OR-ing 0x20 lower-cases ASCII letters, so 'C' gives 12 like 'c'.
  char32_t l = c | 0x20;
  if (l >= 'a' && l <= 'f') return static_cast<int>(l - 'a' + 10);
  return -1;
}

}  // namespace vessmark::url::detail
