// What every fallible step of the sound code returns: a value, or why there is none.
#pragma once

#include <cassert>
#include <concepts>
#include <optional>
#include <string>
#include <utility>

namespace tavik::sound {

template <typename T>
class [[nodiscard]] Result {
 public:
  // Implicit, so that `return value;` reads as success.
  template <typename U>
  requires std::convertible_to<U, T> Result(U&& value)
      : value_(std::forward<U>(value)) {}  // NOLINT(google-explicit-constructor)

  // No value, and why in words for the user. `try_no_other`: the fault lies beyond this attempt
  // (a sound server that took the connection and went quiet), so other ways to the same end
  // would only wait on it too.
  static Result Failure(std::string reason, bool try_no_other = false) {
    Result result;
    result.reason_ = std::move(reason);
    result.try_no_other_ = try_no_other;
    return result;
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() {
    assert(ok());
    return *value_;
  }
  const T& operator*() const {
    assert(ok());
    return *value_;
  }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }

  // "" when there is a value.
  const std::string& reason() const { return reason_; }
  bool try_no_other() const { return try_no_other_; }

 private:
  Result() = default;

  std::optional<T> value_;
  std::string reason_;
  bool try_no_other_ = false;
};

}  // namespace tavik::sound
