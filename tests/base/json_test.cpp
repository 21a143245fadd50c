/*
 * Checks the strict JSON reader, the writers and the declarative decoding built on them. The
 * reader must accept exactly one value with only JSON white space around it, refuse duplicate
 * keys, nesting past 128 levels and invalid UTF-8, and report errors with a line and column but
 * none of the input; its trees are compared with the library's own parser. Records and unit enums
 * are described either by specializing json::Record and json::UnitEnum or by json_ members inside
 * the type; decode_text parses and then decodes, decode starts from a parsed value, and encode
 * goes back. A seeded generator supplies thousands of values beyond the tables.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vessmark {
namespace {

// ------------------------------------------------------------ test records

struct Switches {
  // Every field is or_default, so a missing key keeps these initial values: {} decodes to false,
  // false, true.
  bool close_to_tray = false;
  bool muted = false;
  bool messages = true;
};

// No field of Bounds is or_default, so each key is required in object form and each element in
// array form.
struct Bounds {
  bool visible = false;
  double x = 0;
  std::string locale;
};

struct Account {
  std::string name;
  std::uint64_t last_login = 0;
};

// Covers three integer widths, an optional and a vector, each checked against its own range and
// element type.
struct Limits {
  std::uint32_t small = 0;
  std::int64_t signed_big = 0;
  std::uint64_t unsigned_big = 0;
  std::optional<std::string> path;
  std::vector<std::string> tags;
};

enum class Category { messages, mentions, groups, events };

struct VersionContent {
  std::string version_id;
};

}  // namespace
}  // namespace vessmark

template <>
struct vessmark::json::Record<vessmark::Switches> {
  // Keys are matched as written, case included; or_default makes each one optional, filled from
  // the member's initializer when absent.
  static constexpr std::string_view expecting = "struct Switches";
  static constexpr auto fields = std::tuple{
      json::field("closeToTray", &Switches::close_to_tray).or_default(),
      json::field("muted", &Switches::muted).or_default(),
      json::field("messages", &Switches::messages).or_default()};
};
template <>
struct vessmark::json::Record<vessmark::Bounds> {
  // The expecting text ends the errors for a value of the wrong kind, as in "expected struct
  // Bounds"; the tuple's order is the order encode writes keys in, array form reads elements in,
  // and expectation lists name fields in.
  static constexpr std::string_view expecting = "struct Bounds";
  static constexpr auto fields = std::tuple{json::field("visible", &Bounds::visible),
                                            json::field("x", &Bounds::x),
                                            json::field("locale", &Bounds::locale)};
};
template <>
struct vessmark::json::Record<vessmark::Account> {
  static constexpr std::string_view expecting = "struct Account";
  // With skip_unknown_fields, keys that match no field are ignored instead of failing the decode;
  // required fields such as name must still be present.
  static constexpr bool skip_unknown_fields = true;
  static constexpr auto fields = std::tuple{json::field("name", &Account::name),
                                            json::field("lastLogin", &Account::last_login).or_default()};
};
template <>
struct vessmark::json::Record<vessmark::Limits> {
  static constexpr std::string_view expecting = "struct Limits";
  static constexpr auto fields = std::tuple{
      json::field("small", &Limits::small).or_default(),
      json::field("signedBig", &Limits::signed_big).or_default(),
      json::field("unsignedBig", &Limits::unsigned_big).or_default(),
      json::field("path", &Limits::path), json::field("tags", &Limits::tags).or_default()};
};
template <>
struct vessmark::json::UnitEnum<vessmark::Category> {
  // Each variant pairs its exact, case-sensitive spelling with its value; the array order is the
  // order of the expectation lists in errors.
  static constexpr std::array values = {json::variant("messages", Category::messages),
                                        json::variant("mentions", Category::mentions),
                                        json::variant("groups", Category::groups),
                                        json::variant("events", Category::events)};
};
template <>
struct vessmark::json::Record<vessmark::VersionContent> {
  static constexpr std::string_view expecting = "struct VersionContent";
  // The only field of the install variant of Action below; without or_default, install lacking it
  // fails with a missing field error.
  static constexpr auto fields = std::tuple{json::field("version_id", &VersionContent::version_id)};
};

namespace vessmark::sample {

// Declared inside the types themselves, in a namespace of their own.
enum class Theme { light, dark };
// A free function taking a Theme, in Theme's own namespace, supplies the variant table here in
// place of a UnitEnum specialization.
constexpr auto json_variants(Theme) {
  return std::array{json::variant("light", Theme::light), json::variant("dark", Theme::dark)};
}

struct Appearance {
  Theme theme = Theme::dark;
  std::optional<std::uint32_t> width;
  static constexpr std::string_view json_expecting = "struct Appearance";
  // Static members named json_fields and json_expecting stand in for a Record specialization with
  // the same meaning.
  static constexpr auto json_fields() {
    return std::tuple{json::field("theme", &Appearance::theme).or_default(), json::field("width", &Appearance::width)};
  }
};

struct Loose {
  std::string name;
  static constexpr std::string_view json_expecting = "struct Loose";
  static constexpr bool json_skip_unknown_fields = true;
  static constexpr auto json_fields() { return std::tuple{json::field("name", &Loose::name)}; }
};

}  // namespace vessmark::sample

namespace vessmark {
namespace {

// Empty on success, the error text otherwise.
std::string error_of(const Result<OrderedJson>& r) { return r.ok() ? "" : r.error().message(); }

// ------------------------------------------------------------ parsing

TEST(JsonParse, AcceptsWhitespaceAroundOneValueOnly) {
  struct Case { std::string text; bool ok; };
  const Case cases[] = {
      {" \t\r\n{\"a\":1}\n\t ", true},
      {"{} x", false},
      {"{}{}", false},
      {"", false},
      {"  ", false},
      {"\f{}", false},                  // form feed is not JSON white space
      {"{}\xC2\xA0", false},            // no-break space after the value
      {"\xEF\xBB\xBF{}", false},        // byte-order mark
      {" \xEF\xBB\xBF{}", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"// c\n{}", false},
      {"\"\\uD83D\\uDE00\"", true},     // surrogate pair
      {"\"\\uD800\"", false},           // lone leading surrogate
      {"\"\\uDC00\"", false},           // lone trailing surrogate
      {"\"\\uD800x\"", false},
      {"\"\xFF\"", false},              // invalid UTF-8 inside a string
      {"\"\xC0\xAF\"", false},          // overlong form
      {"\"a\tb\"", false},              // raw control character
      {"NaN", false},
      {"01", false},
      {"-", false},
      {"1.", false},
      {"tru", false},
      {"null", true},
  };
  for (const auto& c : cases) {
    auto r = json::parse(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text << " -> " << error_of(r);
  }
}

TEST(JsonParse, ErrorsNameLineAndColumn) {
  struct Case { std::string text; std::string error; };
  const Case cases[] = {
      {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 10"},
      {"{\n  \"k\": [],\n  \"k\": {}\n}", "duplicate field `k` at line 3 column 5"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(json::parse(c.text)), c.error) << c.text;
  // The library's own errors keep their description and gain a position; they
  // never echo the input (which may be invalid UTF-8 or a secret).
  const std::string inputs[] = {"{\"a\":tru}", "{\"token\":\"secret\xFF", "[1,\n 2,,]", "{\"s3cr3t\" 1}", "",
                                "{\"n\":1e400}"};
  for (const auto& input : inputs) {
    std::string e = error_of(json::parse(input));
    ASSERT_FALSE(e.empty()) << input;
    EXPECT_NE(e.find(" at line "), std::string::npos) << e;
    EXPECT_EQ(e.find("json.exception"), std::string::npos) << e;
    EXPECT_EQ(e.find("last read"), std::string::npos) << e;
    EXPECT_EQ(e.find("secret"), std::string::npos) << e;
    EXPECT_EQ(e.find("s3cr3t"), std::string::npos) << e;
    EXPECT_EQ(e.find("tru"), std::string::npos) << e;
    EXPECT_EQ(e.find("1e400"), std::string::npos) << e;
  }
  // In {"n":1e400} the last digit of the number is column 10; after the newline of [1,\n 2,,] the
  // second comma is column 4.
  EXPECT_EQ(error_of(json::parse("{\"n\":1e400}")), "number overflow at line 1 column 10");
  EXPECT_EQ(error_of(json::parse("[1,\n 2,,]")).substr(error_of(json::parse("[1,\n 2,,]")).rfind(" at ")),
            " at line 2 column 4");
}

TEST(JsonParse, DuplicateKeysAreRefusedAtEveryLevelUnlessAllowed) {
  struct Case { std::string text; bool refused; };
  // Duplicates are checked per object at any depth and compared exactly, so the same key in
  // sibling objects, or in another case, is fine.
  const Case cases[] = {
      {R"({"a":1,"b":{"a":2}})", false},          // same key in another object
      {R"([{"a":1},{"a":2}])", false},
      {R"({"a":{"x":1,"x":1}})", true},           // nested object
      {R"([[{"q":null,"q":null}]])", true},
      {R"({"a":1,"A":2})", false},                // case differs
      {R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k3":3})", true},  // many keys
  };
  for (const auto& c : cases) {
    auto r = json::parse(c.text);
    EXPECT_EQ(!r.ok(), c.refused) << c.text;
    if (c.refused) {
      EXPECT_EQ(r.error().message().rfind("duplicate field", 0), 0u);
    }
  }
  json::ParseOptions lenient;
  // allow_duplicate_keys switches the check off; the later value then replaces the earlier one.
  lenient.allow_duplicate_keys = true;
  auto r = json::parse<Json>(R"({"a":1,"a":2})", lenient);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["a"], 2);  // the last value wins
}

TEST(JsonParse, DepthLimitIs128NestedLevels) {
  struct Case { int depth; bool ok; };
  // 128 levels pass and 129 fail, for arrays and objects alike, and 5000 fails with the same
  // message.
  const Case cases[] = {{1, true}, {127, true}, {128, true}, {129, false}, {5000, false}};
  for (const auto& c : cases) {
    // Depth 3 gives [[[]]] for arrays and {"k":{"k":{"k":0}}} for objects.
    std::string arrays = std::string(c.depth, '[') + std::string(c.depth, ']');
    std::string objects;
    for (int i = 0; i < c.depth; ++i) objects += "{\"k\":";
    objects += "0" + std::string(c.depth, '}');
    auto a = json::parse(arrays);
    auto o = json::parse(objects);
    EXPECT_EQ(a.ok(), c.ok) << c.depth;
    EXPECT_EQ(o.ok(), c.ok) << c.depth;
    if (!c.ok) {
      EXPECT_EQ(a.error().message().rfind("recursion limit exceeded at line 1 column ", 0), 0u);
    }
  }
}

TEST(JsonParse, IntegersAreKeptApartFromFloatsByHowTheyAreWritten) {
  struct Case { std::string text; bool is_integer; };
  // A number is an integer only when written without fraction or exponent and within the unsigned
  // 64-bit range: 5e0 and -0.0 are floats, and one past 18446744073709551615 becomes a float as
  // well.
  const Case cases[] = {
      {"5", true},  {"-5", true},  {"0", true},  {"18446744073709551615", true},
      {"5.0", false}, {"1e3", false}, {"1E3", false}, {"-0.0", false}, {"5e0", false},
      {"18446744073709551616", false},  // beyond 64 bits: a float
  };
  for (const auto& c : cases) {
    auto r = json::parse<Json>(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r->is_number_integer(), c.is_integer) << c.text;
    EXPECT_EQ(r->is_number_float(), !c.is_integer) << c.text;
  }
}

TEST(JsonParse, OrderedValuesKeepTheOrderOfTheText) {
  // OrderedJson keeps the text's key order while Json sorts keys, which shows in the compact
  // writer's output.
  auto ordered = json::parse<OrderedJson>(R"({"b":1,"a":2,"c":3})");
  auto sorted = json::parse<Json>(R"({"b":1,"a":2,"c":3})");
  ASSERT_TRUE(ordered.ok());
  ASSERT_TRUE(sorted.ok());
  EXPECT_EQ(json::to_compact(*ordered).value(), R"({"b":1,"a":2,"c":3})");
  EXPECT_EQ(json::to_compact(*sorted).value(), R"({"a":2,"b":1,"c":3})");
}

// Same value, same types all the way down (the library's == takes 1 and 1.0
// and 0.0 and -0.0 for equal), same key order.
bool same(const OrderedJson& a, const OrderedJson& b) {
  // Types are compared first, which separates 1 from 1.0.
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Sizes are equal here, so y never passes b.end(); keys must match in order, not just as a
    // set.
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
      if (x.key() != y.key() || !same(x.value(), y.value())) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_number_float()) {
    // Comparing the bytes of the doubles tells -0.0 from 0.0.
    double x = a.get<double>(), y = b.get<double>();
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  return a == b;
}

TEST(JsonParse, ReadsWellFormedTextsAsTheLibraryDoes) {
  // The texts cover the integer extremes, integers that become floats, subnormal and underflowing
  // numbers, every escape, valid multi-byte UTF-8, empty keys and containers, more than ten keys,
  // and bare scalars.
  const std::string texts[] = {
      R"({"a":[1,-1,0,-0,1.5,-0.0,1e2,1E-2,2.5e+3,18446744073709551615,-9223372036854775808]})",
      R"([9223372036854775807,18446744073709551616,-9223372036854775809,4.9e-324,1e-400,0.1])",
      R"(["\"\\\/\b\f\n\r\t","\u0000\u001f\u007F\u00e9\u20AC\uD83D\uDE00","a\u0041b",""])",
      "[\"\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\x7F\"]",
      R"({"":{"":[]},"z":{},"y":[[]],"b":true,"a":false,"n":null})",
      R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":{"k0":0}})",
      " \r\n\t[ 1 , { \"a\" : \"b\" } ]\t\r\n ",
      "\"top\"", "12", "-3.25", "true", "null",
  };
  for (const auto& text : texts) {
    auto ours = json::parse<OrderedJson>(text);
    ASSERT_TRUE(ours.ok()) << text << " -> " << ours.error().message();
    // OrderedJson::parse is the library's own parser; same also demands identical number types and
    // key order.
    EXPECT_TRUE(same(*ours, OrderedJson::parse(text))) << text << " -> " << ours->dump();
    auto sorted = json::parse<Json>(text);
    ASSERT_TRUE(sorted.ok()) << text;
    // Json trees are compared through dump, since both sides sort their keys the same way.
    EXPECT_EQ(sorted->dump(), Json::parse(text).dump()) << text;
  }
}

// Values of every kind with awkward strings, from a fixed seed.
class ValueMaker {
 public:
  OrderedJson make(int depth = 0) {
    // Past depth 3 only scalars (cases 0 to 4) are drawn, which bounds nesting; arrays take up to
    // 5 elements and objects up to 11 keys.
    switch (depth > 3 ? next(5) : next(7)) {
      // next(1ull << 63) is below 2^63, so the value fits int64_t before its sign is chosen.
      case 0: return OrderedJson(static_cast<std::int64_t>(next(1ull << 63)) * (next(2) ? -1 : 1));
      case 1: return OrderedJson(next(~0ull));
      case 2:
        // A 53-bit numerator over a divisor from 1 to 100000 gives fractional doubles of many
        // magnitudes.
        return OrderedJson(static_cast<double>(next(1ull << 53)) / static_cast<double>(1 + next(100000)) *
                           (next(2) ? -1 : 1));
      case 3: return OrderedJson(text());
      case 4: return next(3) == 0 ? OrderedJson(nullptr) : OrderedJson(next(2) == 0);
      case 5: {
        OrderedJson a = OrderedJson::array();
        for (std::uint64_t i = next(6); i > 0; --i) a.push_back(make(depth + 1));
        return a;
      }
      default: {
        OrderedJson o = OrderedJson::object();
        // Keys are mostly k0 to k39, and operator[] overwrites a repeated key, so objects never
        // hold the duplicates the reader refuses.
        for (std::uint64_t i = next(12); i > 0; --i) o[next(4) ? "k" + std::to_string(next(40)) : text()] = make(depth + 1);
        return o;
      }
    }
  }
  // An xorshift step on seed_ with shifts 13, 7 and 17; the remainder is a value from 0 to n - 1,
  // so n must not be 0. The fixed start makes every run draw the same values.
  std::uint64_t next(std::uint64_t n) {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    return seed_ % n;
  }

 private:
  std::string text() {
    // Pieces include a quote, backslash, slash, control characters down to NUL, DEL, valid
    // multi-byte UTF-8 and a space, so the writer has to escape some and pass others through.
    static const std::string pieces[] = {"a", "\"", "\\", "/", "\n", "\t", "\b", "\f", "\r", std::string(1, '\0'),
                                         "\x1f", "\x7f", "\xC3\xB1", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "key", " "};
    std::string t;
    for (std::uint64_t i = next(12); i > 0; --i) t += pieces[next(std::size(pieces))];
    return t;
  }
  std::uint64_t seed_ = 0x9E3779B97F4A7C15ull;
};

// Many generated values, written out and read back: the reader agrees with
// the library's own on every one of them.
TEST(JsonParse, AgreesWithTheLibraryOnGeneratedTexts) {
  ValueMaker maker;
  for (int round = 0; round < 2000; ++round) {
    // Text is written compact (indent -1) or with indent 1 at random, so the reader meets both
    // layouts.
    std::string text = maker.make().dump(maker.next(2) ? -1 : 1);
    auto ours = json::parse<OrderedJson>(text);
    ASSERT_TRUE(ours.ok()) << text;
    ASSERT_TRUE(same(*ours, OrderedJson::parse(text))) << text;
  }
}

TEST(JsonWrite, AppendDumpWritesTheLibrarysBytes) {
  ValueMaker maker;
  for (int round = 0; round < 2000; ++round) {
    OrderedJson value = maker.make();
    std::string out = "head:";
    // append_dump appends after what out already holds, and the result must match dump byte for
    // byte.
    ASSERT_TRUE(json::append_dump(value, out));
    ASSERT_EQ(out, "head:" + value.dump()) << value.dump();
  }
  // A string that is not UTF-8, anywhere, is refused.
  const OrderedJson bad[] = {OrderedJson("a\xFF"), OrderedJson{{"k", {1, "\xC0\xAF"}}},
                             OrderedJson{{"\xED\xA0\x80", 1}}, OrderedJson("\xF0\x9F\x98")};
  for (const auto& value : bad) {
    std::string out;
    EXPECT_FALSE(json::append_dump(value, out));
  }
}

TEST(JsonNumbers, RangeHelpers) {
  // Each helper yields a value only for a number written as an integer and within its type's
  // range; 5.0, 1e3 and a quoted "5" give none for all three.
  struct Case { std::string text; std::optional<std::uint64_t> u64; std::optional<std::int64_t> i64; std::optional<std::uint32_t> u32; };
  const Case cases[] = {
      {"0", 0, 0, 0},
      {"4294967295", 4294967295u, 4294967295, 4294967295u},
      {"4294967296", 4294967296u, 4294967296, std::nullopt},
      {"-1", std::nullopt, -1, std::nullopt},
      {"9223372036854775807", 9223372036854775807u, 9223372036854775807, std::nullopt},
      {"9223372036854775808", 9223372036854775808u, std::nullopt, std::nullopt},
      {"-9223372036854775808", std::nullopt, INT64_MIN, std::nullopt},
      {"5.0", std::nullopt, std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt, std::nullopt},
      {"\"5\"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text).value();
    EXPECT_EQ(json::as_u64(v), c.u64) << c.text;
    EXPECT_EQ(json::as_i64(v), c.i64) << c.text;
    EXPECT_EQ(json::as_u32(v), c.u32) << c.text;
  }
}

// ------------------------------------------------------------ writing

TEST(JsonWrite, CompactAndPrettyBytes) {
  // Insertion order is kept, so both outputs list keys as assigned.
  OrderedJson v = OrderedJson::object();
  v["gameDir"] = "C:\\juegos\\vessmark-minecraft";
  v["javaPath"] = nullptr;
  v["list"] = OrderedJson::array({1, "é"});
  v["empty"] = OrderedJson::object();
  v["none"] = OrderedJson::array();
  v["ctl"] = "\x01\n\"/";
  EXPECT_EQ(json::to_compact(v).value(),
            "{\"gameDir\":\"C:\\\\juegos\\\\vessmark-minecraft\",\"javaPath\":null,\"list\":[1,\"é\"],"
            "\"empty\":{},\"none\":[],\"ctl\":\"\\u0001\\n\\\"/\"}");
  // Pretty output indents by two spaces, puts ": " after keys and leaves empty containers as {}
  // and [].
  EXPECT_EQ(json::to_pretty(v).value(),
            "{\n"
            "  \"gameDir\": \"C:\\\\juegos\\\\vessmark-minecraft\",\n"
            "  \"javaPath\": null,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    \"é\"\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"none\": [],\n"
            "  \"ctl\": \"\\u0001\\n\\\"/\"\n"
            "}");
  Json sorted = {{"zeta", true}, {"Alpha", 1}, {"alpha", 2}, {"\xC3\xA9", 3}};
  // Json orders keys bytewise: uppercase before lowercase, and bytes beyond ASCII after all ASCII.
  EXPECT_EQ(json::to_compact(sorted).value(), "{\"Alpha\":1,\"alpha\":2,\"zeta\":true,\"\xC3\xA9\":3}");
}

TEST(JsonWrite, FloatsWithShortestDigits) {
  struct Case { double value; std::string text; };
  // Floats get the shortest digits that read back to the same double, always with .0 or an
  // exponent so they stay floats; 1e16 switches to exponent form while the 15-digit
  // 123456789012345.0 does not, and NaN and infinity become null.
  const Case cases[] = {
      {5.0, "5.0"}, {0.1, "0.1"}, {2.5, "2.5"}, {-0.0, "-0.0"}, {1e300, "1e300"}, {1e-7, "1e-7"},
      {1234.5678, "1234.5678"}, {1e16, "1e16"}, {123456789012345.0, "123456789012345.0"},
      {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    OrderedJson v = OrderedJson::array({c.value});
    EXPECT_EQ(json::to_compact(v).value(), "[" + c.text + "]") << c.text;
    // What is written reads back to the same number.
    if (std::isfinite(c.value)) {
      EXPECT_EQ(json::parse(c.text).value().get<double>(), c.value) << c.text;
    }
  }
  // Exponent form holds inside nested pretty output too: 1e21 is written without a plus sign or
  // padding.
  OrderedJson nested = {{"a", OrderedJson::array({1.5, OrderedJson::object({{"b", 1e21}})})}};
  EXPECT_EQ(json::to_pretty(nested).value(), "{\n  \"a\": [\n    1.5,\n    {\n      \"b\": 1e21\n    }\n  ]\n}");
}

TEST(JsonWrite, InvalidUtf8IsAnError) {
  // Invalid UTF-8 in a value or in a key fails both writers.
  Json bad = std::string("\xFF");
  EXPECT_FALSE(json::to_compact(bad).ok());
  EXPECT_FALSE(json::to_pretty(bad).ok());
  Json bad_key = Json::object();
  bad_key["\xC3"] = 1;
  EXPECT_FALSE(json::to_compact(bad_key).ok());
}

// ------------------------------------------------------------ error texts

TEST(JsonErrors, UnexpectedValuesInTheReadersWords) {
  struct Case { std::string text; std::string described; };
  const Case cases[] = {
      {"5", "integer `5`"},
      {"-7", "integer `-7`"},
      {"2.5", "floating point `2.5`"},
      {"5.0", "floating point `5.0`"},
      {"1e3", "floating point `1000.0`"},
      {"1e16", "floating point `1e16`"},
      {"1e15", "floating point `1000000000000000.0`"},
      {"1.5e20", "floating point `1.5e20`"},
      {"0.0001", "floating point `0.0001`"},
      {"0.000001", "floating point `1e-6`"},
      {"1.25e-7", "floating point `1.25e-7`"},
      {"-0.0", "floating point `-0.0`"},
      {"0.1", "floating point `0.1`"},
      {"\"x\"", "string \"x\""},
      {R"("a\"b\\c\n")", R"(string "a\"b\\c\n")"},
      {R"("\u0001")", R"(string "\u{1}")"},
      {"\"ñ\"", "string \"ñ\""},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"null", "null"},
      {"{}", "map"},
      {"[]", "sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::errors::unexpected(json::parse(c.text).value()), c.described) << c.text;
}

TEST(JsonErrors, ExpectationLists) {
  using json::errors::unknown_field;
  using json::errors::unknown_variant;
  const std::string_view one[] = {"version_id"};
  const std::string_view two[] = {"a", "b"};
  const std::string_view three[] = {"list", "install", "uninstall"};
  // One expected name is shown alone, two are joined by "or", three or more follow "one of"; an
  // empty list gets its own wording.
  EXPECT_EQ(unknown_field("id", one).message(), "unknown field `id`, expected `version_id`");
  EXPECT_EQ(unknown_field("c", two).message(), "unknown field `c`, expected `a` or `b`");
  EXPECT_EQ(unknown_variant("Install", three).message(),
            "unknown variant `Install`, expected one of `list`, `install`, `uninstall`");
  EXPECT_EQ(unknown_field("x", {}).message(), "unknown field `x`, there are no fields");
  EXPECT_EQ(unknown_variant("x", {}).message(), "unknown variant `x`, there are no variants");
  EXPECT_EQ(json::errors::invalid_length(7, "fewer elements in array").message(),
            "invalid length 7, expected fewer elements in array");
  EXPECT_EQ(json::errors::missing_field("action").message(), "missing field `action`");
  EXPECT_EQ(json::errors::duplicate_field("muted").message(), "duplicate field `muted`");
}

// ------------------------------------------------------------ records

TEST(JsonRecord, ObjectForm) {
  struct Case { std::string text; std::string error; bool visible; double x; std::string locale; };
  // A large integer is accepted for the double x; wrong kinds name the expected type; a duplicate
  // key is refused by the reader and so carries a position; a value that is neither object nor
  // array is refused as expected struct Bounds.
  const Case cases[] = {
      {R"({"visible":true,"x":76,"locale":"es"})", "", true, 76, "es"},
      {R"({"locale":"en","x":-1.5,"visible":false})", "", false, -1.5, "en"},
      {R"({"visible":true,"x":18446744073709551615,"locale":"es"})", "", true, 18446744073709551615.0, "es"},
      {R"({"visible":true,"x":1})", "missing field `locale`", false, 0, ""},
      {R"({"x":1})", "missing field `visible`", false, 0, ""},
      {R"({"visible":1,"x":1,"locale":"es"})", "invalid type: integer `1`, expected a boolean", false, 0, ""},
      {R"({"visible":true,"x":"1","locale":"es"})", "invalid type: string \"1\", expected f64", false, 0, ""},
      {R"({"visible":true,"x":null,"locale":"es"})", "invalid type: null, expected f64", false, 0, ""},
      {R"({"visible":true,"x":1,"locale":"es","theme":"dark"})",
       "unknown field `theme`, expected one of `visible`, `x`, `locale`", false, 0, ""},
      {R"({"Visible":true})", "unknown field `Visible`, expected one of `visible`, `x`, `locale`", false, 0, ""},
      {R"({"visible":true,"visible":true,"x":1,"locale":"es"})", "duplicate field `visible` at line 1 column 25", false, 0, ""},
      {"5", "invalid type: integer `5`, expected struct Bounds", false, 0, ""},
      {"\"s\"", "invalid type: string \"s\", expected struct Bounds", false, 0, ""},
      {"null", "invalid type: null, expected struct Bounds", false, 0, ""},
      {"true", "invalid type: boolean `true`, expected struct Bounds", false, 0, ""},
  };
  for (const auto& c : cases) {
    auto r = json::decode_text<Bounds>(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
      EXPECT_EQ(r->visible, c.visible);
      EXPECT_EQ(r->x, c.x);
      EXPECT_EQ(r->locale, c.locale);
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
  }
}

TEST(JsonRecord, FirstProblemInKeyOrderIsReported) {
  // Keys are looked at in the order of the text; missing keys only afterwards.
  EXPECT_EQ(json::decode_text<Bounds>(R"({"zz":1,"visible":"no"})").error().message(),
            "unknown field `zz`, expected one of `visible`, `x`, `locale`");
  EXPECT_EQ(json::decode_text<Bounds>(R"({"visible":"no","zz":1})").error().message(),
            "invalid type: string \"no\", expected a boolean");
  EXPECT_EQ(json::decode_text<Bounds>(R"({})").error().message(), "missing field `visible`");
}

TEST(JsonRecord, ArrayForm) {
  struct Case { std::string text; std::string error; };
  // Array form fills fields in declared order: too few elements report the count found against
  // "with 3 elements", too many report it against "fewer elements in array".
  const Case cases[] = {
      {R"([true, 2, "en"])", ""},
      {R"([true, 2])", "invalid length 2, expected struct Bounds with 3 elements"},
      {R"([])", "invalid length 0, expected struct Bounds with 3 elements"},
      {R"([true, 2, "en", 1])", "invalid length 4, expected fewer elements in array"},
      {R"([1, 2, "en"])", "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    auto r = json::decode_text<Bounds>(c.text);
    EXPECT_EQ(r.ok() ? "" : r.error().message(), c.error) << c.text;
  }
  auto r = json::decode_text<Bounds>(R"([true, 2, "en"])");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->locale, "en");
  // The integer 2 in the second place decodes into the double x.
  EXPECT_EQ(r->x, 2.0);
}

TEST(JsonRecord, DefaultedFields) {
  struct Case { std::string text; std::string error; bool close; bool muted; bool messages; };
  // Short arrays are fine for defaulted fields, so [true] sets only closeToTray, but a fourth
  // element is still too many; null is not accepted for a bool even with a default.
  const Case cases[] = {
      {"{}", "", false, false, true},
      {"[]", "", false, false, true},
      {"[true]", "", true, false, true},
      {R"({"muted":true})", "", false, true, true},
      {R"({"messages":false,"closeToTray":true})", "", true, false, false},
      {"[true,true,false,true]", "invalid length 4, expected fewer elements in array", false, false, false},
      {R"({"muted":null})", "invalid type: null, expected a boolean", false, false, false},
      {R"({"muted":"true"})", "invalid type: string \"true\", expected a boolean", false, false, false},
      {R"({"Muted":true})", "unknown field `Muted`, expected one of `closeToTray`, `muted`, `messages`", false, false, false},
  };
  for (const auto& c : cases) {
    auto r = json::decode_text<Switches>(c.text);
    if (!c.error.empty()) {
      EXPECT_EQ(r.ok() ? "" : r.error().message(), c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->close_to_tray, c.close) << c.text;
    EXPECT_EQ(r->muted, c.muted) << c.text;
    EXPECT_EQ(r->messages, c.messages) << c.text;
  }
}

TEST(JsonRecord, IntegerRangesAndOptionalFields) {
  struct Case { std::string text; std::string error; };
  // Out-of-range integers are an invalid value and other kinds an invalid type: floats never pass
  // as integers, even 5.0 or 1e3, and 18446744073709551616 already reads as a float, shown in
  // shortest form as 1.8446744073709552e19.
  const Case cases[] = {
      {R"({"small":4294967295})", ""},
      {R"({"small":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"small":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"small":5.0})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"small":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"small":"5"})", "invalid type: string \"5\", expected u32"},
      {R"({"signedBig":-9223372036854775808})", ""},
      {R"({"signedBig":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"unsignedBig":18446744073709551615})", ""},
      {R"({"unsignedBig":-3})", "invalid value: integer `-3`, expected u64"},
      {R"({"unsignedBig":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"path":null})", ""},
      {R"({"path":7})", "invalid type: integer `7`, expected a string"},
      {R"({"tags":["a","b"]})", ""},
      {R"({"tags":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"tags":["a",1]})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = json::decode_text<Limits>(c.text);
    EXPECT_EQ(r.ok() ? "" : r.error().message(), c.error) << c.text;
  }
  auto r = json::decode_text<Limits>(R"({"small":7,"path":"/tmp/x","tags":["a"]})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->small, 7u);
  EXPECT_EQ(r->path, std::optional<std::string>("/tmp/x"));
  EXPECT_EQ(r->tags, std::vector<std::string>{"a"});
  EXPECT_EQ(json::decode_text<Limits>("{}")->path, std::nullopt);
}

TEST(JsonRecord, SkippingUnknownFieldsWhenDeclared) {
  // The unknown key extra, holding an array, is skipped; lastLogin falls back to 0.
  auto r = json::decode_text<Account>(R"({"extra":[1],"name":"Steve"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->name, "Steve");
  EXPECT_EQ(r->last_login, 0u);
  // Skipping unknown keys does not relax the required name field.
  EXPECT_EQ(json::decode_text<Account>(R"({"lastLogin":1})").error().message(), "missing field `name`");
}

TEST(JsonRecord, DecodesFromEitherValueType) {
  Json sorted = {{"visible", true}, {"x", 3}, {"locale", "es"}};
  // decode starts from a parsed value; from a sorted Json the same rules apply, unknown keys
  // included.
  auto r = json::decode<Bounds>(sorted);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->x, 3.0);
  Json bad = {{"visible", true}, {"x", 3}, {"locale", "es"}, {"y", 1}};
  EXPECT_EQ(json::decode<Bounds>(bad).error().message(),
            "unknown field `y`, expected one of `visible`, `x`, `locale`");
}

TEST(JsonRecord, EncodesInFieldOrder) {
  Switches s;
  s.muted = true;
  // Keys follow the declared field order, not alphabetical order.
  EXPECT_EQ(json::to_compact(json::encode(s)).value(), R"({"closeToTray":false,"muted":true,"messages":true})");
  Limits l;
  l.tags = {"x"};
  // An empty optional is written as null rather than left out.
  EXPECT_EQ(json::to_compact(json::encode(l)).value(),
            R"({"small":0,"signedBig":0,"unsignedBig":0,"path":null,"tags":["x"]})");
  // What is written reads back to the same record.
  auto back = json::decode_text<Switches>(json::to_pretty(json::encode(s)).value());
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->muted);
}

TEST(JsonRecord, DeclaredInsideTheType) {
  using sample::Appearance;
  using sample::Theme;
  struct Case { std::string text; std::string error; Theme theme; std::optional<std::uint32_t> width; };
  // The theme field takes a string, a single-key map or array form; variant names are
  // case-sensitive, and two expected names are joined by "or".
  const Case cases[] = {
      {"{}", "", Theme::dark, std::nullopt},
      {R"({"theme":"light","width":800})", "", Theme::light, 800},
      {R"({"theme":{"light":null}})", "", Theme::light, std::nullopt},
      {R"(["light"])", "", Theme::light, std::nullopt},
      {R"({"theme":"Light"})", "unknown variant `Light`, expected `light` or `dark`", Theme::dark, std::nullopt},
      {R"({"width":-1})", "invalid value: integer `-1`, expected u32", Theme::dark, std::nullopt},
      {R"({"height":1})", "unknown field `height`, expected `theme` or `width`", Theme::dark, std::nullopt},
      {"7", "invalid type: integer `7`, expected struct Appearance", Theme::dark, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = json::decode_text<Appearance>(c.text);
    if (!c.error.empty()) {
      EXPECT_EQ(r.ok() ? "" : r.error().message(), c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->theme, c.theme) << c.text;
    EXPECT_EQ(r->width, c.width) << c.text;
  }
  Appearance a;
  a.width = 640;
  // An enum field is written as its variant name.
  EXPECT_EQ(json::to_compact(json::encode(a)).value(), R"({"theme":"dark","width":640})");
  auto loose = json::decode_text<sample::Loose>(R"({"name":"n","other":true})");
  ASSERT_TRUE(loose.ok());
  EXPECT_EQ(loose->name, "n");
}

// ------------------------------------------------------------ enums

TEST(JsonUnitEnum, StringOrSingleKeyMap) {
  struct Case { std::string text; std::optional<Category> value; std::string error; };
  // A unit variant is a string or a one-key map whose value is null; the key must name a variant,
  // any other value fails as expected unit, an empty or multi-key map is an invalid value and
  // other kinds an invalid type.
  const Case cases[] = {
      {R"("messages")", Category::messages, ""},
      {R"({"events":null})", Category::events, ""},
      {R"("Events")", std::nullopt, "unknown variant `Events`, expected one of `messages`, `mentions`, `groups`, `events`"},
      {R"(" events")", std::nullopt, "unknown variant ` events`, expected one of `messages`, `mentions`, `groups`, `events`"},
      {R"({"Events":null})", std::nullopt, "unknown variant `Events`, expected one of `messages`, `mentions`, `groups`, `events`"},
      {R"({"events":1})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"({"events":{}})", std::nullopt, "invalid type: map, expected unit"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"events":null,"groups":null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {"3", std::nullopt, "invalid type: integer `3`, expected string or map"},
      {"null", std::nullopt, "invalid type: null, expected string or map"},
      {"[\"events\"]", std::nullopt, "invalid type: sequence, expected string or map"},
      {"true", std::nullopt, "invalid type: boolean `true`, expected string or map"},
  };
  for (const auto& c : cases) {
    auto r = json::decode_text<Category>(c.text);
    if (c.value) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
      EXPECT_EQ(*r, *c.value);
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
  }
  // variant_name gives the spelling from the table, and encode writes it as a plain string.
  EXPECT_EQ(json::variant_name(Category::groups), "groups");
  EXPECT_EQ(json::encode(Category::mentions), OrderedJson("mentions"));
}

// The index in this list is the variant number split_tagged reports: 0 bootstrap, 1 configure, 2
// install.
constexpr std::string_view kActions[] = {"bootstrap", "configure", "install"};

// A small tagged enum built on split_tagged, as records of the system do.
struct Action {
  std::size_t which = 0;
  std::string version_id;
};
Result<Action> decode_action(const OrderedJson& v) {
  // split_tagged reads the tag from the action key or the first array element and matches it
  // against kActions; install then decodes the remaining content as VersionContent, and every
  // other variant must carry none.
  VM_TRY_ASSIGN(auto tagged, json::split_tagged(v, "action", "internally tagged enum Action", kActions));
  Action a;
  a.which = tagged.variant;
  if (tagged.variant == 2) {
    VM_TRY_ASSIGN(auto content, json::decode_variant_fields<VersionContent>(tagged, "struct variant Action::Install"));
    a.version_id = content.version_id;
  } else {
    VM_TRY(json::expect_no_content(tagged));
  }
  return a;
}

TEST(JsonTaggedEnum, ObjectAndArrayForms) {
  struct Case { std::string text; std::string error; std::size_t which; std::string version; };
  // Content-less variants ignore extra keys in object form, but install refuses unknown ones; in
  // array form the tag comes first, and lengths in errors count only the elements after it, so
  // ["install"] reports 0 and ["install","a","b"] reports 2.
  const Case cases[] = {
      {R"({"action":"bootstrap"})", "", 0, ""},
      {R"({"extra":1,"action":"bootstrap","more":[]})", "", 0, ""},
      {R"({"version_id":"1.20.1","action":"install"})", "", 2, "1.20.1"},
      {R"(["install","1.20.1"])", "", 2, "1.20.1"},
      {R"(["bootstrap"])", "", 0, ""},
      {R"({"version_id":"1"})", "missing field `action`", 0, ""},
      {R"([])", "missing field `action`", 0, ""},
      {R"({"action":1})", "invalid type: integer `1`, expected variant identifier", 0, ""},
      {R"([null])", "invalid type: null, expected variant identifier", 0, ""},
      {R"({"action":"Bootstrap"})", "unknown variant `Bootstrap`, expected one of `bootstrap`, `configure`, `install`", 0, ""},
      {R"({"action":"install"})", "missing field `version_id`", 0, ""},
      {R"({"action":"install","id":"1"})", "unknown field `id`, expected `version_id`", 0, ""},
      {R"({"action":"install","version_id":1})", "invalid type: integer `1`, expected a string", 0, ""},
      {R"(["install"])", "invalid length 0, expected struct variant Action::Install with 1 element", 0, ""},
      {R"(["install","a","b"])", "invalid length 2, expected 1 element in sequence", 0, ""},
      {R"(["bootstrap",1])", "invalid length 1, expected 0 elements in sequence", 0, ""},
      {R"({"action":"install","action":"install"})", "duplicate field `action` at line 1 column 28", 0, ""},
      {R"("bootstrap")", "invalid type: string \"bootstrap\", expected internally tagged enum Action", 0, ""},
      {"null", "invalid type: null, expected internally tagged enum Action", 0, ""},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.text);
    // A parse failure is passed on unchanged, so the repeated action key reports the reader's
    // error with its position.
    Result<Action> r = parsed.ok() ? decode_action(*parsed) : Result<Action>(parsed.error());
    if (!c.error.empty()) {
      EXPECT_EQ(r.ok() ? "" : r.error().message(), c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->which, c.which) << c.text;
    EXPECT_EQ(r->version_id, c.version) << c.text;
  }
}

}  // namespace
}  // namespace vessmark
