/*
 * Parses and writes JSON for the Json and OrderedJson types, and builds the texts of decoding
 * errors. parse refuses a byte-order mark, then, when repeated keys are refused, tries FastReader,
 * a one-pass reader that gives up on anything it does not read exactly. When it gives up, or
 * repeated keys are allowed, the library's SAX parser drives StrictBuilder. A CountingIterator
 * shares a cursor with the builder so that errors raised in the handler can name a line and
 * column. Writing goes through write_value (compact or indented) or append_dump_value, and both
 * escape strings with append_json_string, which shares plain_run_end and utf8_sequence_length with
 * the reader.
 */
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <unordered_set>

#include "base/utf8.h"

namespace vessmark::json {

namespace {

// Where an error happened, in the reader's words: line and column of the last
// byte consumed (column 0 right after a line feed).
std::string position_text(std::string_view text, std::size_t consumed) {
  consumed = std::min(consumed, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // The column counts bytes since the last line feed, not characters.
  return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

// Iterator over the input that publishes how far the lexer has read, so that
// errors raised by the SAX handler can name a position.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // `p` is the byte under the iterator; `cursor`, when set, receives `p` after every step, so it
  // holds one past the last byte the lexer took.
  const char* p = nullptr;
  // Null for the end iterator: only the begin iterator, which the lexer advances, publishes.
  const char** cursor = nullptr;

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    ++p;
    if (cursor) *cursor = p;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  // Only `p` is compared, so a publishing iterator still meets the end iterator, which has no
  // cursor.
  bool operator==(const CountingIterator& o) const { return p == o.p; }
  bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

// Builds a value of type J and enforces the depth limit and duplicate keys.
template <class J>
class StrictBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  // `options` is kept by reference and `cursor` by pointer: both must outlive the builder, and the
  // cursor is the one the CountingIterator writes.
  StrictBuilder(const ParseOptions& options, std::string_view text, const char** cursor)
      : options_(options), text_(text), cursor_(cursor) {}

  // Each scalar goes into the innermost open container, or becomes the root; returning true lets
  // the parse go on.
  bool null() { return put(J(nullptr)); }
  bool boolean(bool v) { return put(J(v)); }
  bool number_integer(number_integer_t v) { return put(J(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(J(v)); }
  // The number's source text is ignored; the value is the library's double.
  bool number_float(number_float_t v, const string_t&) { return put(J(v)); }
  bool string(string_t& v) { return put(J(std::move(v))); }
  bool binary(binary_t& v) { return put(J::binary(std::move(v))); }

  // The depth is checked before anything is placed. The new frame points at the object inside its
  // parent, and that pointer stays valid because the parent receives no other value until this
  // object closes.
  bool start_object(std::size_t) {
    if (!enter()) return false;
    J* slot = place(J::object());
    stack_.push_back(Frame{slot, {}, {}});
    return true;
  }
  // With repeated keys allowed, `keys` stays empty and place() assigns through operator[], so a
  // later value overwrites the earlier one.
  bool key(string_t& k) {
    Frame& f = stack_.back();
    // Keys are only remembered where a repeated one is refused.
    if (!options_.allow_duplicate_keys && !f.keys.insert(k).second) {
      fail("duplicate field `" + k + "`");
      return false;
    }
    f.key = std::move(k);
    return true;
  }
  // Drops the frame pushed by start_object; later values go to the parent again.
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!enter()) return false;
    J* slot = place(J::array());
    stack_.push_back(Frame{slot, {}, {}});
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  // Strips the library's text to its description. With ": " present, the text after the first one
  // is kept. Otherwise a "[json.exception." text loses the bracketed id ending just before its
  // first space. An overflow loses its " parsing '...'" tail. Example:
  // "[json.exception.out_of_range.406] number overflow parsing '1e999'" becomes "number overflow".
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    // The library's text reads "[json.exception.parse_error.101] parse error at
    // line 1, column 2: <description>; last read: '<input>'; expected ...".
    // Keep the description without the echo of the input: it may hold any
    // bytes (invalid UTF-8, secrets) and error texts travel on to pages.
    // A number beyond double range reads "[json.exception.out_of_range.406]
    // number overflow parsing '<input>'".
    std::string what = ex.what();
    std::string description = what;
    auto colon = what.find(": ");
    auto bracket = what.rfind("] ", what.find(' '));
    if (colon != std::string::npos) description = what.substr(colon + 2);
    else if (what.starts_with("[json.exception.") && bracket != std::string::npos) description = what.substr(bracket + 2);
    if (auto echo = description.find(" parsing '"); description.starts_with("number overflow") && echo != std::string::npos)
      description.erase(echo);
    // Only the exact echo of `last_token` is cut, so the rest of the description is kept.
    const std::string echo = "; last read: '" + last_token + "'";
    auto at = description.find(echo);
    if (at != std::string::npos) description.erase(at, echo.size());
    // The position here is the one the library reports, not the shared cursor.
    error_ = description + position_text(text_, position);
    return false;
  }

  // Meant to be called once, after sax_parse succeeded; the root is moved out.
  J take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // `value` points into the tree under root_. `key` is the last key read in an object frame.
  // `keys` is filled only while repeated keys are refused.
  struct Frame {
    J* value;
    string_t key;
    std::set<string_t> keys;
  };

  // stack_.size() is the number of containers already open. Example: with max_depth 2, "[[[]]]"
  // opens 1 and 2, then fails on the third bracket because 2 + 1 > 2.
  bool enter() {
    if (stack_.size() + 1 > options_.max_depth) {
      fail("recursion limit exceeded");
      return false;
    }
    return true;
  }
  // The position is the count of bytes the lexer has read so far, taken from the shared cursor.
  void fail(const std::string& description) {
    std::size_t consumed = static_cast<std::size_t>(*cursor_ - text_.data());
    error_ = description + position_text(text_, consumed);
  }
  // With no open frame the value is the root. This covers a top-level scalar as well as the
  // outermost container.
  J* place(J v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& f = stack_.back();
    if (f.value->is_array()) {
      f.value->push_back(std::move(v));
      return &f.value->back();
    }
    // operator[] creates the member or returns the existing one, so the assignment below replaces
    // a value given under the same key.
    J& slot = (*f.value)[f.key];
    slot = std::move(v);
    return &slot;
  }
  // Placing cannot refuse a value, so scalars always let the parse continue.
  bool put(J v) {
    place(std::move(v));
    return true;
  }

  const ParseOptions& options_;
  std::string_view text_;
  const char** cursor_;
  J root_;
  std::vector<Frame> stack_;
  std::string error_;
};

// The first byte from `p` on that a JSON string cannot hold as it is: a
// quote, a backslash, a control character, or the start of a multi-byte
// UTF-8 sequence. Eight bytes at a time while none of them is one.
const char* plain_run_end(const char* p, const char* end) {
  // A constant times a character copies that byte into all eight lanes; the xor then turns
  // matching bytes into zero.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  while (end - p >= 8) {
    std::uint64_t w;
    // memcpy gives an unaligned eight-byte load.
    std::memcpy(&w, p, 8);
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t backslash = w ^ (kOnes * '\\');
    // A byte is flagged when it is >= 0x80, below 0x20, or zero after the
    // xor; a flag may be a false alarm only next to such a byte.
    const std::uint64_t flags = (w | ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
                                 ((backslash - kOnes) & ~backslash)) & kHigh;
    // Any flag, true or false, hands the rest to the byte loop, which checks each byte exactly, so
    // a false alarm only costs speed.
    if (flags != 0) break;
    p += 8;
  }
  // Finishes the short tail and any word whose flags fired.
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++p;
  }
  return p;
}

// The length of the well-formed UTF-8 sequence at `p` (the Unicode
// standard's table of well-formed byte sequences); 0 when there is none.
std::size_t utf8_sequence_length(const char* p, const char* end) {
  // Lead bytes C0, C1 and F5 to FF, and trailing bytes used as a lead, give 0. A lead of E0 or F0
  // narrows the first trailing byte from below to refuse overlong forms; ED refuses encoded
  // surrogates; F4 stops at U+10FFFF.
  const auto lead = static_cast<unsigned char>(*p);
  std::size_t trail = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the first trailing byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The lead needs `trail` more bytes after it. Example: E2 with two bytes left in total gives end
  // - p == 2 <= 2, so 0.
  if (static_cast<std::size_t>(end - p) <= trail) return 0;
  for (std::size_t i = 1; i <= trail; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    // Only the first trailing byte uses the narrowed range; the others take 80 to BF.
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return 0;
  }
  return trail + 1;
}

// The reader of well-formed input: the strict reader's values, in one pass
// and without its per-byte bookkeeping. It gives up (none) on anything it
// does not read exactly as the strict reader would, which then reads the
// text itself: every error (so error texts are the strict reader's), a key
// given twice, an integer out of range, a float it cannot convert, the
// nesting limit.
template <class J>
class FastReader {
 public:
  using string_t = typename J::string_t;
  using object_t = typename J::object_t;
  using array_t = typename J::array_t;

  // `p_` only moves forward; on failure it is left wherever reading stopped, because the strict
  // reader then starts again from the text.
  FastReader(std::string_view text, std::size_t max_depth)
      : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

  // Anything after the value other than white space gives none, so the strict reader produces the
  // error.
  std::optional<J> read() {
    J root;
    skip_space();
    if (!value(root, 0)) return std::nullopt;
    skip_space();
    if (p_ != end_) return std::nullopt;
    return root;
  }

 private:
  // Chooses how repeated keys are found and how members are stored.
  static constexpr bool kOrdered = std::is_same_v<J, OrderedJson>;

  // Only the four JSON white space bytes are skipped.
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // `depth`: the containers open around the value.
  bool value(J& out, std::size_t depth) {
    // Every byte that opens no other kind of value goes to number(), which refuses anything that
    // cannot start one.
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        string_t text;
        if (!string(text)) return false;
        out = J(std::move(text));
        return true;
      }
      case 't':
        return literal("true", J(true), out);
      case 'f':
        return literal("false", J(false), out);
      case 'n':
        return literal("null", J(nullptr), out);
      default:
        return number(out);
    }
  }

  // A short tail such as "tru" at the end of the text is refused before any comparison.
  bool literal(std::string_view word, J v, J& out) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    out = std::move(v);
    return true;
  }

  bool object(J& out, std::size_t depth) {
    // `depth` counts this object too, so the test matches StrictBuilder::enter. Example: the root
    // object has depth 1 and is refused only when max_depth is 0.
    if (depth > max_depth_) return false;
    ++p_;
    out = J::object();
    auto& members = out.template get_ref<object_t&>();
    // The ordered map finds keys by scanning: past a few, a set of its own.
    std::unordered_set<string_t> seen;
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      if (p_ == end_ || *p_ != '"') return false;
      string_t key;
      if (!string(key)) return false;
      if constexpr (kOrdered) {
        // With under 8 members a linear scan is cheaper than hashing.
        if (members.size() < 8) {
          for (const auto& member : members)
            if (member.first == key) return false;
        } else {
          if (seen.empty())
            for (const auto& member : members) seen.insert(member.first);
          if (!seen.insert(key).second) return false;
        }
      } else {
        // Json's map finds keys itself.
        if (members.find(key) != members.end()) return false;
      }
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      J member;
      if (!value(member, depth)) return false;
      // Appending straight to the underlying container skips ordered_map's own key search. This is
      // only sound because the checks above proved the key new.
      if constexpr (kOrdered)
        members.object_t::Container::emplace_back(std::move(key), std::move(member));  // known to be new
      else
        members.emplace(std::move(key), std::move(member));
      skip_space();
      // Input that ends inside the object gives none.
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      return true;
    }
  }

  bool array(J& out, std::size_t depth) {
    // Same depth rule as object().
    if (depth > max_depth_) return false;
    ++p_;
    out = J::array();
    auto& items = out.template get_ref<array_t&>();
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      J item;
      if (!value(item, depth)) return false;
      items.push_back(std::move(item));
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      return true;
    }
  }

  // The first pass finds the closing quote: the first one preceded by an even number of
  // backslashes. Example: in "a\\" it closes, in "a\"" it is escaped and the search goes on.
  // Decoded text never exceeds the raw bytes, since escapes only shrink, so the reservation is
  // enough.
  bool string(string_t& out) {
    ++p_;  // the opening quote
    // The text up to the closing quote bounds the value: one allocation.
    const char* close = p_;
    for (;;) {
      close = static_cast<const char*>(std::memchr(close, '"', static_cast<std::size_t>(end_ - close)));
      if (close == nullptr) return false;
      std::size_t backslashes = 0;
      while (close - backslashes > p_ && close[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\') ++backslashes;
      if (backslashes % 2 == 0) break;
      ++close;
    }
    out.reserve(static_cast<std::size_t>(close - p_));
    // The second pass copies plain runs, decodes escapes and checks multi-byte sequences.
    for (;;) {
      const char* run = p_;
      p_ = plain_run_end(p_, end_);
      out.append(run, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      // A raw control byte is refused; it must be escaped.
      if (c < 0x20) return false;
      if (c == '\\' ? !escape(out) : !utf8_sequence(out)) return false;
    }
  }

  bool utf8_sequence(string_t& out) {
    const std::size_t n = utf8_sequence_length(p_, end_);
    if (n == 0) return false;
    out.append(p_, n);
    p_ += n;
    return true;
  }

  // Reads exactly four hex digits, in either case. Example: "00e9" gives 0xE9.
  bool hex4(std::uint32_t& v) {
    if (end_ - p_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  bool escape(string_t& out) {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a lone low surrogate
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8::append_code_point(out, code);
    return true;
  }

  // The grammar is an optional minus, then a single 0 or digits starting 1 to 9, an optional
  // fraction with at least one digit, and an optional exponent with sign and digits. "01" reads as
  // 0 and then fails on the 1 in the caller.
  bool number(J& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && digit(*p_)) ++p_;
    } else {
      return false;
    }
    bool is_float = false;
    if (p_ != end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    // from_chars fails on a float out of range such as 1e999, so the strict reader then reports
    // the overflow.
    if (is_float) {
      double v = 0;
      auto [ptr, ec] = std::from_chars(start, p_, v);
      if (ec != std::errc() || ptr != p_) return false;
      out = J(v);
    } else if (negative) {
      std::int64_t v = 0;
      auto [ptr, ec] = std::from_chars(start, p_, v);
      if (ec != std::errc() || ptr != p_) return false;
      out = J(static_cast<typename J::number_integer_t>(v));
    } else {
      std::uint64_t v = 0;
      auto [ptr, ec] = std::from_chars(start, p_, v);
      if (ec != std::errc() || ptr != p_) return false;
      out = J(static_cast<typename J::number_unsigned_t>(v));
    }
    return true;
  }

  const char* p_;
  const char* end_;
  std::size_t max_depth_;
};

// Scalars and strings use the library's output (its escaping matches the
// reader's: \" \\ \b \f \n \r \t and \u00xx); floats are written with the
// shortest digits the way messages show them ("1e300", "1e-7", "5.0"), and
// NaN or infinity as null.
template <class J>
void write_value(const J& v, int indent, std::size_t depth, std::string& out) {
  // The strict error handler makes dump throw on invalid UTF-8; dump() below turns that into an
  // Error.
  auto scalar = [&out](const J& s) { out += s.dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict); };
  // A string the fast writer refuses is not UTF-8: the library says so.
  auto text = [&](const std::string& s) {
    if (!append_json_string(out, s)) scalar(J(s));
  };
  // A negative indent writes compact text with no line breaks; otherwise each level adds `indent`
  // spaces.
  auto line_break = [&](std::size_t level) {
    if (indent < 0) return;
    out += '\n';
    out.append(level * static_cast<std::size_t>(indent), ' ');
  };
  switch (v.type()) {
    case nlohmann::detail::value_t::number_float: {
      double d = v.template get<double>();
      // Finite floats use the message format, so 5.0 is written "5.0".
      out += std::isfinite(d) ? errors::format_float(d) : "null";
      return;
    }
    case nlohmann::detail::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      // Keys come in the container's order: ascending for Json, insertion order for OrderedJson.
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        line_break(depth + 1);
        text(it.key());
        out += indent < 0 ? ":" : ": ";
        write_value(it.value(), indent, depth + 1, out);
      }
      line_break(depth);
      out += '}';
      return;
    }
    case nlohmann::detail::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        line_break(depth + 1);
        write_value(e, indent, depth + 1, out);
      }
      line_break(depth);
      out += ']';
      return;
    }
    case nlohmann::detail::value_t::string:
      text(v.template get_ref<const typename J::string_t&>());
      return;
    default:
      scalar(v);
      return;
  }
}

// Compact text with no exception handling: it stops at the first invalid string. Numbers and other
// scalars come from the library's dump, so floats are written in the library's digits, not
// format_float's.
template <class J>
bool append_dump_value(const J& v, std::string& out) {
  switch (v.type()) {
    case nlohmann::detail::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (!append_json_string(out, it.key())) return false;
        out += ':';
        if (!append_dump_value(it.value(), out)) return false;
      }
      out += '}';
      return true;
    }
    case nlohmann::detail::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (!append_dump_value(e, out)) return false;
      }
      out += ']';
      return true;
    }
    case nlohmann::detail::value_t::string:
      return append_json_string(out, v.template get_ref<const typename J::string_t&>());
    default:
      out += v.dump();  // the library's digits
      return true;
  }
}

// Library exceptions lose the bracketed id before the first "] " and come back as an Error.
template <class J>
Result<std::string> dump(const J& value, int indent) {
  try {
    std::string out;
    write_value(value, indent, 0, out);
    return out;
  } catch (const Json::exception& e) {
    std::string what = e.what();
    auto bracket = what.find("] ");
    return Error(bracket == std::string::npos ? what : what.substr(bracket + 2));
  }
}

}  // namespace

template <JsonValue J>
Result<J> parse(std::string_view text, const ParseOptions& options) {
  // The library skips a byte-order mark by itself; this reader refuses it.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return Error("expected value" + position_text(text, 1));
  }
  // The fast path runs only when repeated keys are refused, because FastReader gives up on any
  // repeated key instead of keeping the last value.
  if (!options.allow_duplicate_keys) {
    if (auto read = FastReader<J>(text, options.max_depth).read()) return std::move(*read);
  }
  // The cursor starts at the text, so an error before any byte is read reports position 0.
  const char* cursor = text.data();
  StrictBuilder<J> builder(options, text, &cursor);
  CountingIterator first{text.data(), &cursor};
  CountingIterator last{text.data() + text.size(), nullptr};
  bool ok = false;
  try {
    // The strict flag makes the library require the whole input to be one value; comments are not
    // accepted.
    ok = J::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return Error(e.what());
  }
  if (!ok) {
    // A rejection with no message from the handler falls back to a generic text at the cursor.
    if (builder.error().empty()) return Error("invalid JSON" + position_text(text, cursor - text.data()));
    return Error(builder.error());
  }
  return builder.take();
}

// Explicit instantiations that match the extern declarations in the header.
template Result<Json> parse<Json>(std::string_view, const ParseOptions&);
template Result<OrderedJson> parse<OrderedJson>(std::string_view, const ParseOptions&);

// On invalid UTF-8 it returns false with `out` already holding the opening quote and any text
// before the bad byte.
bool append_json_string(std::string& out, std::string_view text) {
  // Room for the text and a few escapes: a long string grows the output once.
  if (out.capacity() - out.size() < text.size() + 2) out.reserve(out.size() + text.size() + text.size() / 8 + 2);
  out += '"';
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    const char* run = p;
    p = plain_run_end(p, end);
    out.append(run, p);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    // Valid multi-byte sequences are copied as they are, not escaped.
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence_length(p, end);
      if (n == 0) return false;
      out.append(p, n);
      p += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
    ++p;
  }
  out += '"';
  return true;
}

bool append_dump(const Json& value, std::string& out) { return append_dump_value(value, out); }
bool append_dump(const OrderedJson& value, std::string& out) { return append_dump_value(value, out); }

// Compact output uses indent -1; pretty output uses 2.
Result<std::string> to_compact(const Json& value) { return dump(value, -1); }
Result<std::string> to_compact(const OrderedJson& value) { return dump(value, -1); }
Result<std::string> to_pretty(const Json& value) { return dump(value, 2); }
Result<std::string> to_pretty(const OrderedJson& value) { return dump(value, 2); }

namespace errors {

std::string format_float(double value) {
  // NaN is the only value unequal to itself.
  if (value != value) return "NaN";
  if (value == std::numeric_limits<double>::infinity()) return "inf";
  if (value == -std::numeric_limits<double>::infinity()) return "-inf";
  std::string out;
  // The sign is kept for negative zero, so -0.0 gives "-0.0".
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) return out + "0.0";
  // Shortest round-trip digits and the decimal exponent of the last digit.
  char buf[64];
  // Scientific format without a precision gives the shortest digits that read back to the same
  // double.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp10 = std::stoi(std::string(sci.substr(e + 1)));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int length = static_cast<int>(digits.size());
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // position of the decimal point
  // Example: 1000.0 has digits "1", exp10 3, k 3, kk 4, giving "1000.0".
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string quote_debug(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\0': out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", c);
      out += hex;
      continue;
    }
    // C1 control characters (U+0080..U+009F, encoded C2 80..C2 9F).
    if (c == 0xC2 && i + 1 < text.size()) {
      unsigned char d = static_cast<unsigned char>(text[i + 1]);
      if (d >= 0x80 && d <= 0x9F) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\u{%x}", d);
        out += hex;
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  out += '"';
  return out;
}

// An empty list gives just "one of "; unknown_field and unknown_variant check for empty lists
// before calling this.
std::string one_of(std::span<const std::string_view> names) {
  auto tick = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

Error invalid_value(std::string_view found, std::string_view expected) {
  return Error("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

Error invalid_length(std::size_t n, std::string_view expected) {
  return Error("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view name) { return Error("missing field `" + std::string(name) + "`"); }

Error duplicate_field(std::string_view name) { return Error("duplicate field `" + std::string(name) + "`"); }

Error unknown_field(std::string_view name, std::span<const std::string_view> expected) {
  std::string head = "unknown field `" + std::string(name) + "`, ";
  if (expected.empty()) return Error(head + "there are no fields");
  return Error(head + "expected " + one_of(expected));
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  std::string head = "unknown variant `" + std::string(name) + "`, ";
  if (expected.empty()) return Error(head + "there are no variants");
  return Error(head + "expected " + one_of(expected));
}

// Singular only for exactly one, e.g. "struct Surface with 1 element".
std::string with_elements(std::string_view expecting, std::size_t n) {
  return std::string(expecting) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string elements_in_sequence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace errors
}  // namespace vessmark::json
