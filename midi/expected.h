#pragma once

#include <cassert>
#include <string_view>
#include <utility>
#include <variant>

namespace midimacro {

// A value or the one-line message of why there is none.  Every message is a
// constant or outlives the result, so a view is enough.
struct Failure {
  std::string_view message;
};

template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Expected(Failure failure) : state_(failure) {}   // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  [[nodiscard]] T& value() & {
    assert(ok());
    return std::get<T>(state_);
  }
  [[nodiscard]] const T& value() const& {
    assert(ok());
    return std::get<T>(state_);
  }
  [[nodiscard]] T&& value() && {
    assert(ok());
    return std::get<T>(std::move(state_));
  }
  [[nodiscard]] std::string_view error() const {
    assert(!ok());
    return std::get<Failure>(state_).message;
  }

 private:
  std::variant<T, Failure> state_;
};

struct Done {};
using Status = Expected<Done>;

}  // namespace midimacro
