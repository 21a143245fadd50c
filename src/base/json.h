#pragma once
// JSON on nlohmann-json, with the strict reading rules of this application.
//
// Two value types:
//   Json         generic values; objects are written with their keys in
//                ascending byte order (command replies, engine params, ...).
//   OrderedJson  objects keep insertion order: parsed input keeps the order of
//                the text, records encoded from their declaration keep field order.
//
// Parsing:   json::parse<OrderedJson>(text)  (or parse<Json>)
//   - the whole input is one value with only JSON white space around it;
//   - a byte-order mark, lone surrogate escapes, invalid UTF-8 are refused;
//   - at most 128 nested levels; a key repeated in one object is refused
//     ("duplicate field `k`") unless ParseOptions::allow_duplicate_keys;
//   - numbers keep how they were written: 5 is an integer, 5.0 and 1e3 are floats.
//   Errors read "<description> at line L column C".
//
// Writing:   json::to_compact(v), json::to_pretty(v) (two-space indent, no final
//   line break). Both refuse strings that are not valid UTF-8.
//
// Strict record decoding:
//   struct Surface { bool visible = false; double x = 0; std::string locale; };
//   template <> struct vessmark::json::Record<Surface> {
//     static constexpr std::string_view expecting = "struct Surface";
//     static constexpr auto fields = std::tuple{
//         json::field("visible", &Surface::visible),
//         json::field("x", &Surface::x).or_default(),      // missing -> value of Surface{}
//         json::field("locale", &Surface::locale)};
//     // optional: static constexpr bool skip_unknown_fields = true;
//   };
//   Result<Surface> s = json::decode<Surface>(value);        // from a parsed value
//   Result<Surface> t = json::decode_text<Surface>(text);    // parse + decode
//   OrderedJson out = json::encode(s.value());               // fields in order
//   The same can be declared inside the type instead (handy in other namespaces):
//     struct Surface {
//       ...
//       static constexpr std::string_view json_expecting = "struct Surface";
//       static constexpr auto json_fields() {
//         return std::tuple{json::field("visible", &Surface::visible), ...};
//       }
//       // optional: static constexpr bool json_skip_unknown_fields = true;
//     };
//   A record is accepted as an object (unknown keys refused, missing keys
//   refused unless std::optional or or_default) or as an array of its fields in
//   order (missing trailing fields only where defaulted or optional).
//   std::optional<T> fields take null or absence as std::nullopt.
//
//   Unit enums travel as a string or as a one-key map whose value is null:
//   template <> struct vessmark::json::UnitEnum<Category> {
//     static constexpr std::array values = {
//         json::variant("messages", Category::messages), ...};
//   };
//   or, beside the enum in its own namespace (found by argument lookup):
//   constexpr auto json_variants(Category) {
//     return std::array{json::variant("messages", Category::messages), ...};
//   }
//
//   Tagged enums ("action", "state"): split_tagged() finds the variant and its
//   content; decode_variant_fields<T>() / expect_no_content() decode the content.
//
// Every message comes from the formatters in json::errors, so the texts are
// the same everywhere ("invalid type: integer `5`, expected a boolean", ...).
// Other types can be made decodable by specializing json::Decode<T> with
//   template <class J> static Result<T> from(const J& value);
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vessmark {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace json {

template <class J>
concept JsonValue = nlohmann::detail::is_basic_json<J>::value;

// ---------------------------------------------------------------- parsing

struct ParseOptions {
  bool allow_duplicate_keys = false;  // when allowed, the last value wins
  std::size_t max_depth = 128;        // nested arrays/objects accepted
};

template <JsonValue J = OrderedJson>
Result<J> parse(std::string_view text, const ParseOptions& options = {});

extern template Result<Json> parse<Json>(std::string_view, const ParseOptions&);
extern template Result<OrderedJson> parse<OrderedJson>(std::string_view, const ParseOptions&);

// ---------------------------------------------------------------- writing

// The library's compact text of `value` (the bytes of value.dump()),
// written after `out` in one pass; false when a string in it is not valid
// UTF-8 (`out` then holds part of the text).
bool append_dump(const Json& value, std::string& out);
bool append_dump(const OrderedJson& value, std::string& out);
// A JSON string literal of `text` after `out`, escaped as the library
// escapes it; false when `text` is not valid UTF-8.
bool append_json_string(std::string& out, std::string_view text);

Result<std::string> to_compact(const Json& value);
Result<std::string> to_compact(const OrderedJson& value);
Result<std::string> to_pretty(const Json& value);
Result<std::string> to_pretty(const OrderedJson& value);

// ---------------------------------------------------------------- numbers

// The value of a number written as an integer (no fraction, no exponent) when
// it fits the type; std::nullopt for floats, other kinds and out-of-range values.
template <JsonValue J>
std::optional<std::uint64_t> as_u64(const J& v) {
  if (v.is_number_unsigned()) return v.template get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto n = v.template get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}
template <JsonValue J>
std::optional<std::int64_t> as_i64(const J& v) {
  if (v.is_number_unsigned()) {
    auto n = v.template get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(n);
    return std::nullopt;
  }
  if (v.is_number_integer()) return v.template get<std::int64_t>();
  return std::nullopt;
}
template <JsonValue J>
std::optional<std::uint32_t> as_u32(const J& v) {
  auto n = as_u64(v);
  if (n && *n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(*n);
  return std::nullopt;
}

// ---------------------------------------------------------------- error texts

namespace errors {

// How a float is shown in messages: shortest round-trip digits, "1000.0",
// "2.5", "1e16", "1.5e-7", "-0.0".
std::string format_float(double value);

// `string "a\"b"`-style quoting of a text inside a message.
std::string quote_debug(std::string_view text);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);

// The found value in the reader's words: null, boolean `true`, integer `5`,
// floating point `2.5`, string "x", sequence, map.
template <JsonValue J>
std::string unexpected(const J& v) {
  switch (v.type()) {
    case nlohmann::detail::value_t::null:
    case nlohmann::detail::value_t::discarded:
      return "null";
    case nlohmann::detail::value_t::boolean:
      return v.template get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::detail::value_t::number_integer:
      return "integer `" + std::to_string(v.template get<std::int64_t>()) + "`";
    case nlohmann::detail::value_t::number_unsigned:
      return "integer `" + std::to_string(v.template get<std::uint64_t>()) + "`";
    case nlohmann::detail::value_t::number_float:
      return "floating point `" + format_float(v.template get<double>()) + "`";
    case nlohmann::detail::value_t::string:
      return "string " + quote_debug(v.template get_ref<const std::string&>());
    case nlohmann::detail::value_t::array:
      return "sequence";
    case nlohmann::detail::value_t::object:
      return "map";
    case nlohmann::detail::value_t::binary:
      return "byte array";
  }
  return "null";
}

// "invalid type: {unexpected}, expected {expected}"
template <JsonValue J>
Error invalid_type(const J& found, std::string_view expected) {
  return Error("invalid type: " + unexpected(found) + ", expected " + std::string(expected));
}
// "invalid value: {unexpected}, expected {expected}"; `found` already described.
Error invalid_value(std::string_view found, std::string_view expected);
// "invalid length {n}, expected {expected}"
Error invalid_length(std::size_t n, std::string_view expected);
// "missing field `x`"
Error missing_field(std::string_view name);
// "duplicate field `x`"
Error duplicate_field(std::string_view name);
// "unknown field `x`, expected one of `a`, `b`, `c`" ("there are no fields" when empty)
Error unknown_field(std::string_view name, std::span<const std::string_view> expected);
// "unknown variant `x`, expected one of ..." ("there are no variants" when empty)
Error unknown_variant(std::string_view name, std::span<const std::string_view> expected);

// "struct Surface with 7 elements" / "... with 1 element"
std::string with_elements(std::string_view expecting, std::size_t n);
// "1 element in sequence" / "2 elements in sequence"
std::string elements_in_sequence(std::size_t n);

}  // namespace errors

// ---------------------------------------------------------------- decoding

template <class T>
struct Record;  // specialize: expecting, fields (see top of file)
template <class T>
struct UnitEnum;  // specialize: values (see top of file)
template <class T>
struct Decode;  // specialize for custom types: template <class J> static Result<T> from(const J&)

template <class T>
concept HasRecordSpecialization = requires { Record<T>::fields; Record<T>::expecting; };
template <class T>
concept HasRecordMembers = requires { T::json_fields(); T::json_expecting; };
template <class T>
concept HasRecord = HasRecordSpecialization<T> || HasRecordMembers<T>;
template <class T>
concept HasUnitEnumSpecialization = requires { UnitEnum<T>::values; };
template <class T>
concept HasUnitEnumFunction = std::is_enum_v<T> && requires { json_variants(T{}); };
template <class T>
concept HasUnitEnum = HasUnitEnumSpecialization<T> || HasUnitEnumFunction<T>;

template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
  bool defaulted = false;
  constexpr Field or_default() const {
    Field f = *this;
    f.defaulted = true;
    return f;
  }
};
template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
  return Field<T, M>{key, member, false};
}

template <class E>
struct Variant {
  std::string_view name;
  E value;
};
template <class E>
constexpr Variant<E> variant(std::string_view name, E value) {
  return Variant<E>{name, value};
}

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class Tuple>
constexpr auto field_names(const Tuple& fields) {
  return std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; }, fields);
}

template <class E, std::size_t N>
constexpr auto variant_names(const std::array<Variant<E>, N>& values) {
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = values[i].name;
  return names;
}

template <class T>
constexpr bool skip_unknown_fields() {
  if constexpr (requires { Record<T>::skip_unknown_fields; }) return Record<T>::skip_unknown_fields;
  else if constexpr (requires { T::json_skip_unknown_fields; }) return T::json_skip_unknown_fields;
  else return false;
}

template <class T>
constexpr auto record_fields() {
  if constexpr (HasRecordSpecialization<T>) return Record<T>::fields;
  else return T::json_fields();
}

template <class T>
constexpr std::string_view record_expecting() {
  if constexpr (HasRecordSpecialization<T>) return Record<T>::expecting;
  else return T::json_expecting;
}

template <class E>
constexpr auto enum_values() {
  if constexpr (HasUnitEnumSpecialization<E>) return UnitEnum<E>::values;
  else return json_variants(E{});
}

// Calls fn(field) for the field at runtime index i.
template <class Tuple, class Fn, std::size_t... I>
Result<void> with_field(const Tuple& fields, std::size_t i, Fn&& fn, std::index_sequence<I...>) {
  Result<void> out;
  ((I == i ? (void)(out = fn(std::get<I>(fields))) : (void)0), ...);
  return out;
}

template <class Tuple, class Fn, std::size_t... I>
Result<void> each_field(const Tuple& fields, Fn&& fn, std::index_sequence<I...>) {
  Result<void> out;
  (void)((out = fn(std::get<I>(fields), I), out.ok()) && ...);
  return out;
}

}  // namespace detail

template <class T, JsonValue J>
Result<T> decode(const J& value);

enum class ExtraElements {
  fewer_elements_in_array,  // "invalid length N, expected fewer elements in array"
  elements_in_sequence,     // "invalid length N, expected K elements in sequence"
};

// Decodes `value` as the record T, naming it `expecting` in messages
// (normally Record<T>::expecting; struct variants pass their own name).
template <class T, JsonValue J>
Result<T> decode_record(const J& value, std::string_view expecting,
                        ExtraElements extra = ExtraElements::fewer_elements_in_array) {
  static_assert(HasRecord<T>, "declare json::Record<T> or json_fields() for this type");
  static constexpr auto fields = detail::record_fields<T>();
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  constexpr auto names = detail::field_names(fields);
  using Seq = std::make_index_sequence<count>;
  T out{};
  auto assign = [&out](const auto& f, const J& v) -> Result<void> {
    using M = std::remove_cvref_t<decltype(out.*(f.member))>;
    auto r = decode<M>(v);
    if (!r.ok()) return std::move(r).error();
    out.*(f.member) = std::move(r).value();
    return {};
  };
  auto may_be_absent = [](const auto& f) {
    using M = std::remove_cvref_t<decltype(std::declval<T&>().*(f.member))>;
    return f.defaulted || detail::is_optional<M>::value;
  };
  if (value.is_object()) {
    std::array<bool, count> seen{};
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string& key = it.key();
      std::size_t index = count;
      for (std::size_t i = 0; i < count; ++i)
        if (names[i] == key) index = i;
      if (index == count) {
        if constexpr (detail::skip_unknown_fields<T>()) continue;
        return errors::unknown_field(key, names);
      }
      if (seen[index]) return errors::duplicate_field(key);
      seen[index] = true;
      VM_TRY(detail::with_field(fields, index, [&](const auto& f) { return assign(f, it.value()); }, Seq{}));
    }
    VM_TRY(detail::each_field(
        fields,
        [&](const auto& f, std::size_t i) -> Result<void> {
          if (!seen[i] && !may_be_absent(f)) return errors::missing_field(f.key);
          return {};
        },
        Seq{}));
    return out;
  }
  if (value.is_array()) {
    const std::size_t size = value.size();
    VM_TRY(detail::each_field(
        fields,
        [&](const auto& f, std::size_t i) -> Result<void> {
          if (i < size) return assign(f, value[i]);
          if (may_be_absent(f)) return {};
          return errors::invalid_length(i, errors::with_elements(expecting, count));
        },
        Seq{}));
    if (size > count) {
      return errors::invalid_length(size, extra == ExtraElements::fewer_elements_in_array
                                              ? std::string("fewer elements in array")
                                              : errors::elements_in_sequence(count));
    }
    return out;
  }
  return errors::invalid_type(value, expecting);
}

// Decodes a unit enum value: "name" or {"name": null}.
template <class E, JsonValue J>
Result<E> decode_unit_enum(const J& value) {
  static_assert(HasUnitEnum<E>, "declare json::UnitEnum<E> or json_variants(E) for this type");
  static constexpr auto values = detail::enum_values<E>();
  constexpr auto names = detail::variant_names(values);
  auto find = [&](const std::string& name) -> Result<E> {
    for (const auto& v : values)
      if (v.name == name) return v.value;
    return errors::unknown_variant(name, names);
  };
  if (value.is_string()) return find(value.template get_ref<const std::string&>());
  if (value.is_object()) {
    if (value.size() != 1) return errors::invalid_value("map", "map with a single key");
    auto it = value.begin();
    VM_TRY_ASSIGN(E e, find(it.key()));
    if (!it.value().is_null()) return errors::invalid_type(it.value(), "unit");
    return e;
  }
  return errors::invalid_type(value, "string or map");
}

// The name under which a unit enum value travels.
template <class E>
std::string_view variant_name(E e) {
  static constexpr auto values = detail::enum_values<E>();
  for (const auto& v : values)
    if (v.value == e) return v.name;
  return {};
}

// ---- tagged enums: {"action": "install", "version_id": "1.20"} or ["install", "1.20"]

template <JsonValue J>
struct Tagged {
  std::size_t variant = 0;   // index into the names given to split_tagged
  bool array_form = false;   // content is an array of the remaining elements
  J content;                 // object without the tag key, or array of the rest
};

// `expecting` names the whole value ("internally tagged enum EngineAction").
template <JsonValue J>
Result<Tagged<J>> split_tagged(const J& value, std::string_view tag_key, std::string_view expecting,
                               std::span<const std::string_view> variants) {
  auto identify = [&](const J& tag) -> Result<std::size_t> {
    if (!tag.is_string()) return errors::invalid_type(tag, "variant identifier");
    const auto& name = tag.template get_ref<const std::string&>();
    for (std::size_t i = 0; i < variants.size(); ++i)
      if (variants[i] == name) return i;
    return errors::unknown_variant(name, variants);
  };
  Tagged<J> out;
  if (value.is_object()) {
    auto it = value.find(tag_key);
    if (it == value.end()) return errors::missing_field(tag_key);
    VM_TRY_ASSIGN(out.variant, identify(*it));
    out.content = J::object();
    for (auto m = value.begin(); m != value.end(); ++m)
      if (m.key() != tag_key) out.content[m.key()] = m.value();
    return out;
  }
  if (value.is_array()) {
    if (value.empty()) return errors::missing_field(tag_key);
    VM_TRY_ASSIGN(out.variant, identify(value[0]));
    out.array_form = true;
    out.content = J::array();
    for (std::size_t i = 1; i < value.size(); ++i) out.content.push_back(value[i]);
    return out;
  }
  return errors::invalid_type(value, expecting);
}

// Content of a data-less variant: keys are ignored, further array elements refused.
template <JsonValue J>
Result<void> expect_no_content(const Tagged<J>& tagged) {
  if (tagged.array_form && !tagged.content.empty())
    return errors::invalid_length(tagged.content.size(), errors::elements_in_sequence(0));
  return {};
}

// Content of a struct variant as record T, named e.g.
// "struct variant EngineAction::Install".
template <class T, JsonValue J>
Result<T> decode_variant_fields(const Tagged<J>& tagged, std::string_view expecting) {
  return decode_record<T>(tagged.content, expecting, ExtraElements::elements_in_sequence);
}

// ---- the Decode table

template <>
struct Decode<bool> {
  template <JsonValue J>
  static Result<bool> from(const J& v) {
    if (v.is_boolean()) return v.template get<bool>();
    return errors::invalid_type(v, "a boolean");
  }
};

template <>
struct Decode<std::string> {
  template <JsonValue J>
  static Result<std::string> from(const J& v) {
    if (v.is_string()) return v.template get<std::string>();
    return errors::invalid_type(v, "a string");
  }
};

template <>
struct Decode<double> {
  template <JsonValue J>
  static Result<double> from(const J& v) {
    if (v.is_number()) return v.template get<double>();
    return errors::invalid_type(v, "f64");
  }
};

namespace detail {
template <class I, JsonValue J>
Result<I> decode_integer(const J& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    auto n = v.template get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return static_cast<I>(n);
    return errors::invalid_value("integer `" + std::to_string(n) + "`", expected);
  }
  if (v.is_number_integer()) {
    auto n = v.template get<std::int64_t>();
    bool fits;
    if constexpr (std::is_unsigned_v<I>)
      fits = n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<I>::max();
    else
      fits = n >= std::numeric_limits<I>::min() && n <= std::numeric_limits<I>::max();
    if (fits) return static_cast<I>(n);
    return errors::invalid_value("integer `" + std::to_string(n) + "`", expected);
  }
  return errors::invalid_type(v, expected);
}
}  // namespace detail

template <>
struct Decode<std::uint32_t> {
  template <JsonValue J>
  static Result<std::uint32_t> from(const J& v) { return detail::decode_integer<std::uint32_t>(v, "u32"); }
};
template <>
struct Decode<std::uint64_t> {
  template <JsonValue J>
  static Result<std::uint64_t> from(const J& v) { return detail::decode_integer<std::uint64_t>(v, "u64"); }
};
template <>
struct Decode<std::int64_t> {
  template <JsonValue J>
  static Result<std::int64_t> from(const J& v) { return detail::decode_integer<std::int64_t>(v, "i64"); }
};
template <>
struct Decode<std::int32_t> {
  template <JsonValue J>
  static Result<std::int32_t> from(const J& v) { return detail::decode_integer<std::int32_t>(v, "i32"); }
};

// Any JSON value, kept as it is.
template <>
struct Decode<Json> {
  template <JsonValue J>
  static Result<Json> from(const J& v) { return Json(v); }
};
template <>
struct Decode<OrderedJson> {
  template <JsonValue J>
  static Result<OrderedJson> from(const J& v) { return OrderedJson(v); }
};

template <class T>
struct Decode<std::optional<T>> {
  template <JsonValue J>
  static Result<std::optional<T>> from(const J& v) {
    if (v.is_null()) return std::optional<T>();
    VM_TRY_ASSIGN(T t, decode<T>(v));
    return std::optional<T>(std::move(t));
  }
};

template <class T>
struct Decode<std::vector<T>> {
  template <JsonValue J>
  static Result<std::vector<T>> from(const J& v) {
    if (!v.is_array()) return errors::invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      VM_TRY_ASSIGN(T t, decode<T>(e));
      out.push_back(std::move(t));
    }
    return out;
  }
};

template <class T>
struct Decode {
  template <JsonValue J>
  static Result<T> from(const J& v) {
    if constexpr (HasRecord<T>) {
      return decode_record<T>(v, detail::record_expecting<T>());
    } else if constexpr (HasUnitEnum<T>) {
      return decode_unit_enum<T>(v);
    } else {
      static_assert(HasRecord<T> || HasUnitEnum<T>,
                    "no JSON decoding for this type: declare Record<T> / json_fields(), "
                    "UnitEnum<T> / json_variants(T) or Decode<T>");
      return Error("");
    }
  }
};

template <class T, JsonValue J>
Result<T> decode(const J& value) {
  return Decode<T>::from(value);
}

// Parses `text` strictly (duplicates refused) and decodes it as T.
template <class T>
Result<T> decode_text(std::string_view text, const ParseOptions& options = {}) {
  VM_TRY_ASSIGN(OrderedJson value, parse<OrderedJson>(text, options));
  return decode<T>(value);
}

// ---------------------------------------------------------------- encoding

template <class T>
OrderedJson encode(const T& value);

namespace detail {
template <class T>
OrderedJson encode_value(const T& value) {
  if constexpr (HasRecord<T>) {
    OrderedJson out = OrderedJson::object();
    std::apply([&](const auto&... f) { ((out[std::string(f.key)] = encode(value.*(f.member))), ...); },
               detail::record_fields<T>());
    return out;
  } else if constexpr (HasUnitEnum<T>) {
    return OrderedJson(std::string(variant_name(value)));
  } else if constexpr (is_optional<T>::value) {
    return value ? encode(*value) : OrderedJson(nullptr);
  } else if constexpr (is_vector<T>::value) {
    OrderedJson out = OrderedJson::array();
    for (const auto& e : value) out.push_back(encode(e));
    return out;
  } else {
    return OrderedJson(value);
  }
}
}  // namespace detail

// Records become objects in field order; unit enums their name; std::nullopt null.
template <class T>
OrderedJson encode(const T& value) {
  return detail::encode_value(value);
}

}  // namespace json
}  // namespace vessmark
