#pragma once
// The registry of managed states: one value per type, registered once, looked
// up by type from any thread. Looking up a type that was never registered is a
// programming error and ends the process with a message naming the type.
#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace vessmark::framework {

[[noreturn]] void fatal_missing_state(const std::type_info& type);
std::string demangled_type_name(const std::type_info& type);

class StateRegistry {
 public:
  // Registers `value` under T. Returns false (and keeps the first) when a
  // state of that type is already registered.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)))
        .second;
  }
  template <typename T, typename... Args>
  bool emplace(Args&&... args) {
    return manage<T>(std::make_shared<T>(std::forward<Args>(args)...));
  }

  // The registered T, or nullptr.
  template <typename T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // The registered T; ends the process when there is none.
  template <typename T>
  T& get() const {
    auto p = try_get<T>();
    if (!p) fatal_missing_state(typeid(T));
    return *p;  // states live as long as the registry
  }

  template <typename T>
  bool has() const {
    return try_get<T>() != nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace vessmark::framework
