#pragma once
// How a command task takes its managed states and gives its one answer.
#include <memory>
#include <string_view>

#include "base/result.h"
#include "framework/app.h"

namespace vessmark::desktop {

// A managed state that a command needs; the framework's text when it is not
// registered (which the set-up's order rules out).
template <typename T>
Result<std::shared_ptr<T>> managed_state(const framework::Invoke& call, std::string_view key) {
  auto value = call.app().try_state<T>();
  if (!value) {
    return Error(framework::missing_state_text(call.command(), key,
                                               framework::demangled_type_name(typeid(T))));
  }
  return value;
}

// Runs the body and answers the call once: its value on success, its error
// text as a JSON string on failure.
template <typename Body>
void answer(const framework::Invoke& call, Body&& body) {
  Result<OrderedJson> result = std::forward<Body>(body)();
  if (result.ok()) {
    call.resolve(std::move(result).value());
  } else {
    call.reject(OrderedJson(result.error().message()));
  }
}

}  // namespace vessmark::desktop
