#include "url/encoding.h"

#include <array>

#include "base/utf8.h"

namespace vessmark::url::detail {
namespace {

using Table = std::array<bool, 256>;

constexpr Table make_table(EncodeSet set) {
  Table t{};
  for (int b = 0; b < 256; ++b) t[b] = b < 0x20 || b > 0x7E;
  auto add = [&t](std::string_view chars) {
    for (char c : chars) t[static_cast<unsigned char>(c)] = true;
  };
  switch (set) {
    case EncodeSet::kC0Control:
      break;
    case EncodeSet::kFragment:
      add(" \"<>`");
      break;
    case EncodeSet::kQuery:
      add(" \"#<>");
      break;
    case EncodeSet::kSpecialQuery:
      add(" \"#<>'");
      break;
    case EncodeSet::kPath:
      add(" \"#<>?^`{}");
      break;
    case EncodeSet::kUserinfo:
      add(" \"#<>?^`{}/:;=@[\\]|");
      break;
    case EncodeSet::kComponent:
      add(" \"#<>?^`{}/:;=@[\\]|$%&+,");
      break;
  }
  return t;
}

constexpr std::array<Table, 7> kTables = {
    make_table(EncodeSet::kC0Control), make_table(EncodeSet::kFragment),
    make_table(EncodeSet::kQuery),     make_table(EncodeSet::kSpecialQuery),
    make_table(EncodeSet::kPath),      make_table(EncodeSet::kUserinfo),
    make_table(EncodeSet::kComponent),
};

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  return kTables[static_cast<size_t>(set)][byte];
}

void append_percent_encoded(std::string& out, std::string_view utf8, EncodeSet set) {
  const Table& table = kTables[static_cast<size_t>(set)];
  for (char ch : utf8) {
    auto b = static_cast<unsigned char>(ch);
    if (table[b]) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += ch;
    }
  }
}

void append_percent_encoded(std::string& out, char32_t cp, EncodeSet set) {
  if (cp < 0x80) {
    char c = static_cast<char>(cp);
    append_percent_encoded(out, std::string_view(&c, 1), set);
    return;
  }
  std::string bytes;
  utf8::append_code_point(bytes, cp);
  append_percent_encoded(out, bytes, set);
}

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out += b;
      ++i;
      continue;
    }
    int needed = 0;
    char32_t cp = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
      needed = 2;
      cp = b & 0xF;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
      needed = 3;
      cp = b & 0x7;
    } else {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < needed; ++k, ++j) {
      if (j >= n) {
        ok = false;
        break;
      }
      unsigned char c = byte(j);
      if (c < lower || c > upper) {
        ok = false;
        break;
      }
      lower = 0x80;
      upper = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok) {
      out += cp;
      i = j;
    } else {
      // The maximal subpart consumed so far becomes one replacement character.
      out += U'\uFFFD';
      i = j;
    }
  }
  return out;
}

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  char32_t l = c | 0x20;
  if (l >= 'a' && l <= 'f') return static_cast<int>(l - 'a' + 10);
  return -1;
}

}  // namespace vessmark::url::detail
