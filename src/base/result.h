#pragma once
// Errors as values. A `Result<T>` holds either a T or an `Error` whose text is
// what a caller shows; it must be looked at (`[[nodiscard]]`).
//
//   Result<int> parse(std::string_view);
//   Result<void> run() {
//     VM_TRY_ASSIGN(int n, parse("5"));   // returns the error on failure
//     VM_TRY(save(n));
//     return {};
//   }
//
// Whatever T is, value() of an error and error() of a success end the process.
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vessmark {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& message() const& { return message_; }
  std::string message() && { return std::move(message_); }
  bool operator==(const Error&) const = default;

 private:
  std::string message_;
};

namespace detail {
// The text of an error for the messages of misuse below: `message()` of the
// base Error, the `message` member of other error records.
template <typename E>
std::string error_text_of(const E& error) {
  if constexpr (requires { error.message(); })
    return std::string(error.message());
  else
    return std::string(error.message);
}
}  // namespace detail

// Either a value or an error; the error is the base Error unless a layer
// has an error record of its own.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;
  Result(const T& value) : data_(std::in_place_index<0>, value) {}
  Result(T&& value) : data_(std::in_place_index<0>, std::move(value)) {}
  template <typename U,
            typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                        !std::is_same_v<std::decay_t<U>, T> &&
                                        !std::is_same_v<std::decay_t<U>, E> &&
                                        !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : data_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  Result(E error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { check(); return std::get<0>(data_); }
  const T& value() const& { check(); return std::get<0>(data_); }
  T&& value() && { check(); return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T value_or(T fallback) const& { return ok() ? std::get<0>(data_) : std::move(fallback); }

  const E& error() const& { check_error(); return std::get<1>(data_); }
  E error() && { check_error(); return std::get<1>(std::move(data_)); }

 private:
  void check() const {
    if (!ok()) {
      std::fprintf(stderr, "Result::value() on an error: %s\n", detail::error_text_of(std::get<1>(data_)).c_str());
      std::abort();
    }
  }
  void check_error() const {
    if (ok()) {
      std::fprintf(stderr, "Result::error() on a value\n");
      std::abort();
    }
  }
  std::variant<T, E> data_;
};

// A reference to a value owned elsewhere, which must outlive the result, or
// an error. Binding a temporary is refused.
template <typename T, typename E>
class [[nodiscard]] Result<T&, E> {
 public:
  using value_type = T&;
  using error_type = E;
  Result(T& value) : data_(std::in_place_index<0>, &value) {}
  Result(T&& value) = delete;
  Result(E error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() const {
    if (!ok()) {
      std::fprintf(stderr, "Result::value() on an error: %s\n", detail::error_text_of(std::get<1>(data_)).c_str());
      std::abort();
    }
    return *std::get<0>(data_);
  }
  T& operator*() const { return value(); }
  T* operator->() const { return &value(); }

  const E& error() const& { check_error(); return std::get<1>(data_); }
  E error() && { check_error(); return std::get<1>(std::move(data_)); }

 private:
  void check_error() const {
    if (ok()) {
      std::fprintf(stderr, "Result::error() on a value\n");
      std::abort();
    }
  }
  std::variant<T*, E> data_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const {
    if (failed_) {
      std::fprintf(stderr, "Result::value() on an error: %s\n", detail::error_text_of(error_).c_str());
      std::abort();
    }
  }
  const E& error() const& { check_error(); return error_; }
  E error() && { check_error(); return std::move(error_); }

 private:
  void check_error() const {
    if (!failed_) {
      std::fprintf(stderr, "Result::error() on a value\n");
      std::abort();
    }
  }
  E error_{};
  bool failed_ = false;
};

inline Error make_error(std::string message) { return Error(std::move(message)); }

}  // namespace vessmark

#define VM_CONCAT_INNER(a, b) a##b
#define VM_CONCAT(a, b) VM_CONCAT_INNER(a, b)

// Returns the error of `expr` from the enclosing function.
#define VM_TRY(expr)                                   \
  do {                                                 \
    auto&& vm_try_result_ = (expr);                    \
    if (!vm_try_result_.ok())                          \
      return std::move(vm_try_result_).error();        \
  } while (0)

// `VM_TRY_ASSIGN(auto x, expr);` declares x with the value of expr, or returns its error.
#define VM_TRY_ASSIGN(decl, expr) VM_TRY_ASSIGN_IMPL(VM_CONCAT(vm_try_tmp_, __LINE__), decl, expr)
#define VM_TRY_ASSIGN_IMPL(tmp, decl, expr)            \
  auto tmp = (expr);                                   \
  if (!tmp.ok()) return std::move(tmp).error();        \
  decl = std::move(tmp).value()
