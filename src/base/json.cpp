#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <set>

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

  const char* p = nullptr;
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

  StrictBuilder(const ParseOptions& options, std::string_view text, const char** cursor)
      : options_(options), text_(text), cursor_(cursor) {}

  bool null() { return put(J(nullptr)); }
  bool boolean(bool v) { return put(J(v)); }
  bool number_integer(number_integer_t v) { return put(J(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(J(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(J(v)); }
  bool string(string_t& v) { return put(J(std::move(v))); }
  bool binary(binary_t& v) { return put(J::binary(std::move(v))); }

  bool start_object(std::size_t) {
    if (!enter()) return false;
    J* slot = place(J::object());
    stack_.push_back(Frame{slot, {}, {}});
    return true;
  }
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
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    // The library's text reads "[json.exception.parse_error.101] parse error at
    // line 1, column 2: <description>; last read: '<input>'; expected ...".
    // Keep the description without the echo of the input: it may hold any
    // bytes (invalid UTF-8, secrets) and error texts travel on to pages.
    std::string what = ex.what();
    std::string description = what;
    auto colon = what.find(": ");
    if (colon != std::string::npos) description = what.substr(colon + 2);
    const std::string echo = "; last read: '" + last_token + "'";
    auto at = description.find(echo);
    if (at != std::string::npos) description.erase(at, echo.size());
    error_ = description + position_text(text_, position);
    return false;
  }

  J take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    J* value;
    string_t key;
    std::set<string_t> keys;
  };

  bool enter() {
    if (stack_.size() + 1 > options_.max_depth) {
      fail("recursion limit exceeded");
      return false;
    }
    return true;
  }
  void fail(const std::string& description) {
    std::size_t consumed = static_cast<std::size_t>(*cursor_ - text_.data());
    error_ = description + position_text(text_, consumed);
  }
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
    J& slot = (*f.value)[f.key];
    slot = std::move(v);
    return &slot;
  }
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

// Scalars and strings use the library's output (its escaping matches the
// reader's: \" \\ \b \f \n \r \t and \u00xx); floats are written with the
// shortest digits the way messages show them ("1e300", "1e-7", "5.0"), and
// NaN or infinity as null.
template <class J>
void write_value(const J& v, int indent, std::size_t depth, std::string& out) {
  auto scalar = [&out](const J& s) { out += s.dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict); };
  auto line_break = [&](std::size_t level) {
    if (indent < 0) return;
    out += '\n';
    out.append(level * static_cast<std::size_t>(indent), ' ');
  };
  switch (v.type()) {
    case nlohmann::detail::value_t::number_float: {
      double d = v.template get<double>();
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
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        line_break(depth + 1);
        scalar(J(it.key()));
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
    default:
      scalar(v);
      return;
  }
}

template <class J>
Result<std::string> dump(const J& value, int indent) {
  try {
    std::string out;
    write_value(value, indent, 0, out);
    return out;
  } catch (const nlohmann::json::exception& e) {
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
  const char* cursor = text.data();
  StrictBuilder<J> builder(options, text, &cursor);
  CountingIterator first{text.data(), &cursor};
  CountingIterator last{text.data() + text.size(), nullptr};
  bool ok = false;
  try {
    ok = J::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return Error(e.what());
  }
  if (!ok) {
    if (builder.error().empty()) return Error("invalid JSON" + position_text(text, cursor - text.data()));
    return Error(builder.error());
  }
  return builder.take();
}

template Result<Json> parse<Json>(std::string_view, const ParseOptions&);
template Result<OrderedJson> parse<OrderedJson>(std::string_view, const ParseOptions&);

Result<std::string> to_compact(const Json& value) { return dump(value, -1); }
Result<std::string> to_compact(const OrderedJson& value) { return dump(value, -1); }
Result<std::string> to_pretty(const Json& value) { return dump(value, 2); }
Result<std::string> to_pretty(const OrderedJson& value) { return dump(value, 2); }

namespace errors {

std::string format_float(double value) {
  if (value != value) return "NaN";
  if (value == std::numeric_limits<double>::infinity()) return "inf";
  if (value == -std::numeric_limits<double>::infinity()) return "-inf";
  std::string out;
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) return out + "0.0";
  // Shortest round-trip digits and the decimal exponent of the last digit.
  char buf[64];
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

std::string with_elements(std::string_view expecting, std::size_t n) {
  return std::string(expecting) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string elements_in_sequence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace errors
}  // namespace vessmark::json
