// What every fallible step of the sound code returns: a value, or why there is none.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tavik::sound {

template <typename T>
class [[nodiscard]] Result {
 public:
  // Implicit, so that `return value;` reads as success, a derived output's pointer included.
  template <typename U,
            typename = std::enable_if_t<std::is_convertible_v<U&&, T> &&
                                        !std::is_same_v<std::remove_cvref_t<U>, Result>>>
  Result(U&& value) : value_(std::forward<U>(value)) {}  // NOLINT(google-explicit-constructor)

  // No value, and why in words for the user. `try_no_other`: the fault lies beyond this attempt
  // (a sound server that took the connection and went quiet), so other ways to the same end
  // would only wait on it too.
  static Result Failure(std::string reason, bool try_no_other = false) {
    return Result(std::move(reason), try_no_other);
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
  Result(std::string reason, bool try_no_other)
      : reason_(std::move(reason)), try_no_other_(try_no_other) {}

  std::optional<T> value_;
  std::string reason_;
  bool try_no_other_ = false;
};

}  // namespace tavik::sound
