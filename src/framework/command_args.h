#pragma once
// The page's arguments of one call, read into a command's argument record in
// one place, with the framework's texts: a missing required key fails with the
// call's "invalid args" text around missing_key_text, and a value its decoder
// refuses with the same text around the decoder's message.
//
//   VM_TRY_ASSIGN(std::string url, in.required<std::string>("url"));
//   VM_TRY_ASSIGN(auto prefs, in.optional("preferences", decode_preferences));
#include <optional>
#include <string_view>
#include <utility>

#include "base/json.h"
#include "base/result.h"
#include "framework/ipc.h"

namespace vessmark::framework {

class CommandArgs {
 public:
  explicit CommandArgs(const Invoke& call) : call_(call) {}

  // The key's value through `decode` (const OrderedJson& -> Result<T>).
  template <typename Decode>
  auto required(std::string_view key, Decode&& decode) const -> decltype(decode(std::declval<const OrderedJson&>())) {
    VM_TRY_ASSIGN(const OrderedJson& raw, call_.required_arg(key));
    auto decoded = decode(raw);
    if (!decoded.ok()) return call_.invalid_arg(key, decoded.error().message());
    return decoded;
  }
  template <typename T>
  Result<T> required(std::string_view key) const {
    return required(key, [](const OrderedJson& raw) { return json::decode<T>(raw); });
  }

  // None when the key is missing or null, else as `required`.
  template <typename Decode>
  auto optional(std::string_view key, Decode&& decode) const
      -> Result<std::optional<typename decltype(decode(std::declval<const OrderedJson&>()))::value_type>> {
    using T = typename decltype(decode(std::declval<const OrderedJson&>()))::value_type;
    VM_TRY_ASSIGN(std::optional<OrderedJson> raw, call_.optional_arg(key));
    if (!raw) return std::optional<T>();
    auto decoded = decode(*raw);
    if (!decoded.ok()) return call_.invalid_arg(key, decoded.error().message());
    return std::optional<T>(std::move(decoded).value());
  }
  template <typename T>
  Result<std::optional<T>> optional(std::string_view key) const {
    return optional(key, [](const OrderedJson& raw) { return json::decode<T>(raw); });
  }

 private:
  const Invoke& call_;
};

}  // namespace vessmark::framework
