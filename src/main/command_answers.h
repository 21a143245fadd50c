#pragma once
// How a command task takes the managed states it needs.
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

}  // namespace vessmark::desktop
