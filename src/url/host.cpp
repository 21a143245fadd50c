#include "url/host.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/utf8.h"
#include "url/encoding.h"
#include "url/url.h"

namespace vessmark::url::detail {
namespace {

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

constexpr ByteTable kForbiddenDomainCodePoints = [] {
  ByteTable t = byte_table(std::string_view("\0\t\n\r #/:<>?@[\\]^|%\x7f", 19));
  for (int c = 0; c <= 0x1F; ++c) t[c] = true;
  return t;
}();

// Error bits that only concern DNS length limits or hyphen placement, which
// URLs do not enforce.
constexpr uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                        UIDNA_ERROR_HYPHEN_3_4;

const UIDNA* uts46() {
  static const UIDNA* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                      UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    if (U_FAILURE(status) || idna == nullptr) {
      std::fprintf(stderr, "IDNA processing is unavailable: %s\n", u_errorName(status));
      std::abort();
    }
    return idna;
  }();
  return instance;
}

// The mapping and normalization of UTS 46 (the first two steps of its
// processing), the very data the conversion itself uses.
const UNormalizer2* uts46_mapping() {
  static const UNormalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* mapping = unorm2_getInstance(nullptr, "uts46", UNORM2_COMPOSE, &status);
    if (U_FAILURE(status) || mapping == nullptr) {
      std::fprintf(stderr, "IDNA mapping is unavailable: %s\n", u_errorName(status));
      std::abort();
    }
    return mapping;
  }();
  return instance;
}

// Calls an ICU function that writes UTF-16 into (buffer, capacity) and
// returns the length it needs, growing `out` once when it does not fit.
template <class Write>
bool write_utf16(std::u16string& out, size_t guess, Write write) {
  out.resize(std::max<size_t>(guess, 16));
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = write(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.resize(static_cast<size_t>(length));
    length = write(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), status);
  }
  if (U_FAILURE(status) || length < 0) return false;
  out.resize(static_cast<size_t>(length));
  return true;
}

// Ill-formed UTF-8 becomes U+FFFD, which UTS 46 disallows.
std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  if (!write_utf16(out, text.size(), [&](UChar* buffer, int32_t capacity, UErrorCode& status) {
        int32_t length = 0;
        u_strFromUTF8WithSub(buffer, capacity, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                             nullptr, &status);
        return length;
      }))
    out.assign(1, u'\uFFFD');
  return out;
}

std::u16string uts46_map(const std::u16string& text) {
  std::u16string out;
  if (!write_utf16(out, text.size() + text.size() / 2, [&](UChar* buffer, int32_t capacity, UErrorCode& status) {
        return unorm2_normalize(uts46_mapping(), reinterpret_cast<const UChar*>(text.data()),
                                static_cast<int32_t>(text.size()), buffer, capacity, &status);
      }))
    out.clear();
  return out;
}

// ToASCII of one mapped label; false when UTS 46 refuses it.
bool convert_label(const char16_t* label, int32_t length, std::u16string& out) {
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const bool written = write_utf16(out, static_cast<size_t>(length) + 16, [&](UChar* buffer, int32_t capacity,
                                                                              UErrorCode& status) {
    info = UIDNA_INFO_INITIALIZER;
    return uidna_labelToASCII(uts46(), reinterpret_cast<const UChar*>(label), length, buffer, capacity, &info,
                              &status);
  });
  return written && (info.errors & ~kIgnoredIdnaErrors) == 0;
}

// The Unicode form of a Punycode label (already converted without error).
bool label_to_unicode(const char16_t* label, int32_t length, std::u16string& out) {
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  return write_utf16(out, static_cast<size_t>(length) * 2, [&](UChar* buffer, int32_t capacity, UErrorCode& status) {
    info = UIDNA_INFO_INITIALIZER;
    return uidna_labelToUnicode(uts46(), reinterpret_cast<const UChar*>(label), length, buffer, capacity, &info,
                                &status);
  });
}

bool starts_with_ace_prefix(const char16_t* label, int32_t length) {
  return length >= 4 && label[0] == u'x' && label[1] == u'n' && label[2] == u'-' && label[3] == u'-';
}

constexpr uint32_t dir_mask(UCharDirection d) { return U_MASK(d); }
constexpr uint32_t kL = dir_mask(U_LEFT_TO_RIGHT);
constexpr uint32_t kRAl = dir_mask(U_RIGHT_TO_LEFT) | dir_mask(U_RIGHT_TO_LEFT_ARABIC);
constexpr uint32_t kEn = dir_mask(U_EUROPEAN_NUMBER);
constexpr uint32_t kAn = dir_mask(U_ARABIC_NUMBER);
constexpr uint32_t kNeutrals = dir_mask(U_EUROPEAN_NUMBER_SEPARATOR) | dir_mask(U_COMMON_NUMBER_SEPARATOR) |
                               dir_mask(U_EUROPEAN_NUMBER_TERMINATOR) | dir_mask(U_OTHER_NEUTRAL) |
                               dir_mask(U_BOUNDARY_NEUTRAL) | dir_mask(U_DIR_NON_SPACING_MARK);

// The bidi rule of IDNA (RFC 5893) for one non-empty label: `rtl` becomes
// true when the label holds right-to-left text (R, AL or AN), `ok` false when
// the label breaks the rule. The rule binds only names with right-to-left
// text somewhere, which only the whole name shows.
void note_direction(const char16_t* s, int32_t length, bool& rtl, bool& ok) {
  const auto* text = reinterpret_cast<const UChar*>(s);
  int32_t i = 0;
  UChar32 c;
  U16_NEXT(text, i, length, c);
  const uint32_t first = U_MASK(u_charDirection(c));
  // 1. It begins with L, R or AL: an LTR label (L) or an RTL one.
  bool good = (first & ~(kL | kRAl)) == 0;
  // The last character that is not a non-spacing mark.
  uint32_t last = first;
  int32_t end = length;
  while (end > i) {
    U16_PREV(text, i, end, c);
    const UCharDirection d = u_charDirection(c);
    if (d != U_DIR_NON_SPACING_MARK) {
      last = U_MASK(d);
      break;
    }
  }
  // 3. and 6. How it ends.
  if ((first & kL) != 0 ? (last & ~(kL | kEn)) != 0 : (last & ~(kRAl | kEn | kAn)) != 0) good = false;
  uint32_t all = first | last;
  while (i < end) {
    U16_NEXT(text, i, end, c);
    all |= U_MASK(u_charDirection(c));
  }
  if ((first & kL) != 0) {
    // 5. What an LTR label may hold.
    if ((all & ~(kL | kEn | kNeutrals)) != 0) good = false;
  } else {
    // 2. What an RTL label may hold; 4. not both kinds of digits.
    if ((all & ~(kRAl | kAn | kEn | kNeutrals)) != 0) good = false;
    if ((all & (kEn | kAn)) == (kEn | kAn)) good = false;
  }
  if ((all & (kRAl | kAn)) != 0) rtl = true;
  if (!good) ok = false;
}

// An all-ASCII domain is only lower-cased: its labels, "xn--" ones included,
// are taken as written. What each byte of one asks: nothing, a refusal (a
// forbidden domain code point), or the decoding and UTS 46 path ("%", and
// bytes of 0x80 or more).
enum : uint8_t { kPlainByte = 0, kForbiddenByte = 1, kDecodeByte = 2 };
constexpr std::array<uint8_t, 256> kDomainBytes = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = kForbiddenDomainCodePoints[c] ? kForbiddenByte : kPlainByte;
  for (int c = 0x80; c < 256; ++c) t[c] = kDecodeByte;
  t['%'] = kDecodeByte | kForbiddenByte;
  return t;
}();
constexpr std::array<char, 256> kLowerBytes = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return t;
}();

// Lower-cases `domain` into `out` in one pass; the bits of kDomainBytes of
// all its bytes (kDecodeByte set: `out` is not the answer).
uint8_t lower_ascii_domain(std::string_view domain, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(domain.data());
  const size_t n = domain.size();
  out.resize(n);
  char* o = out.data();
  uint8_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (size_t k = 0; k < 8; ++k) {
      seen |= kDomainBytes[p[i + k]];
      o[i + k] = kLowerBytes[p[i + k]];
    }
    if (seen & kDecodeByte) return seen;
  }
  for (; i < n; ++i) {
    seen |= kDomainBytes[p[i]];
    o[i] = kLowerBytes[p[i]];
  }
  return seen;
}

// Parses one IPv4 part; `big` saturates so that huge numbers stay refusable.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] | 0x20) == 'x') {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  if (part.empty()) return 0;
  constexpr uint64_t kSaturated = uint64_t{1} << 40;
  uint64_t value = 0;
  for (char ch : part) {
    int digit = hex_value(static_cast<unsigned char>(ch));
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

bool ends_in_a_number(std::string_view domain) {
  // The last part, or the one before it when the last is empty.
  if (domain.empty()) return false;
  if (domain.back() == '.') domain.remove_suffix(1);
  const size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = input.find('.', start);
    parts.push_back(input.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t ipv4 = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(ipv4);
}

std::string serialize_ipv4(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  return text;
}

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  size_t p = 0;
  const size_t n = input.size();
  auto at = [&](size_t k) -> int { return k < n ? static_cast<unsigned char>(input[k]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_value(at(p)) >= 0) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (at(p) == -1 || !is_ascii_digit(at(p))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char piece[8];
    std::snprintf(piece, sizeof piece, "%x", address[i]);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

std::optional<Host> parse_opaque_host(std::string_view input) {
  for (char c : input)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  // Byte by byte: a pattern's host text reaches here as written.
  static constexpr char kHex[] = "0123456789ABCDEF";
  Host host{HostKind::kOpaque, {}};
  for (char c : input) {
    const auto b = static_cast<unsigned char>(c);
    if (in_encode_set(b, EncodeSet::kC0Control)) {
      host.serialized += '%';
      host.serialized += kHex[b >> 4];
      host.serialized += kHex[b & 0xF];
    } else {
      host.serialized += c;
    }
  }
  return host;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (domain.empty()) return std::nullopt;
  const auto ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    if (lower_ascii_domain(domain, result) != kPlainByte) return std::nullopt;
    return result;
  }
  result.clear();
  if (domain.size() > static_cast<size_t>(INT32_MAX / 4)) return std::nullopt;
  // The whole name is mapped and normalized first (one linear pass), which
  // also turns every label separator ("。", "．", "｡" and what maps to a
  // dot) into "."; then each label is converted on its own. Converting the
  // whole name at once costs time that grows with the square of its labels.
  std::u16string text = to_utf16(domain);
  std::u16string mapped = uts46_map(text);
  if (mapped.empty()) return std::nullopt;
  result.reserve(mapped.size() + 16);
  std::u16string converted, unicode;
  bool any_rtl = false, all_ok = true;
  size_t start = 0;
  while (true) {
    size_t dot = mapped.find(u'.', start);
    const size_t end = dot == std::u16string::npos ? mapped.size() : dot;
    const char16_t* label = mapped.data() + start;
    const auto length = static_cast<int32_t>(end - start);
    if (length > 0) {
      const bool ascii = std::all_of(label, label + length, [](char16_t c) { return c < 0x80; });
      const bool hyphens_3_4 = length >= 4 && label[2] == u'-' && label[3] == u'-';
      if (ascii && !hyphens_3_4) {
        // Mapping has lower-cased it: an ASCII label without "--" after its
        // first two characters is its own ASCII form.
        for (int32_t i = 0; i < length; ++i) result += static_cast<char>(label[i]);
        note_direction(label, length, any_rtl, all_ok);
      } else {
        if (!convert_label(label, length, converted)) return std::nullopt;
        for (char16_t c : converted) {
          if (c >= 0x80) return std::nullopt;
          result += static_cast<char>(c);
        }
        // A Punycode label's direction is that of what it stands for.
        if (ascii && starts_with_ace_prefix(label, length)) {
          if (!label_to_unicode(label, length, unicode)) return std::nullopt;
          if (!unicode.empty()) note_direction(unicode.data(), static_cast<int32_t>(unicode.size()), any_rtl, all_ok);
        } else {
          note_direction(label, length, any_rtl, all_ok);
        }
      }
    }
    if (dot == std::u16string::npos) break;
    result += '.';
    start = dot + 1;
  }
  // Right-to-left text anywhere makes the bidi rule hold for every label.
  if (any_rtl && !all_ok) return std::nullopt;
  if (result.empty()) return std::nullopt;
  for (char c : result)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  return result;
}

std::optional<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return Host{HostKind::kIPv6, serialize_ipv6(*address)};
  }
  if (is_opaque) return parse_opaque_host(input);
  // An ASCII host without "%" is its own decoded form, lower-cased and
  // checked in the same pass that finds that it is one.
  std::optional<std::string> ascii(std::in_place);
  const uint8_t seen = lower_ascii_domain(input, *ascii);
  if (seen & kDecodeByte)
    ascii = domain_to_ascii(utf8::decode_lossy(percent_decode(input)));
  else if (seen != kPlainByte || input.empty())
    return std::nullopt;
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return Host{HostKind::kIPv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::kDomain, std::move(*ascii)};
}

}  // namespace vessmark::url::detail
