#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace midimacro {

// What a caller other than the command line reads of a failure: plain words,
// and what they concern where the code that found the fault knows it.
struct Reason {
  std::string words;                   // "quantize must be between 1 and 192"; empty: the line says it
  std::string field;                   // the option's keyword, for an option's value
  std::optional<std::uint32_t> track;  // a MIDI file's track, from 1
  std::optional<std::uint64_t> byte;   // a MIDI file's byte, from 0
  std::optional<std::uint64_t> line;   // an MML document's line, from 1
  std::optional<std::uint64_t> column;
};

// Why there is no value: the one line the driver prints, and its reason for
// everyone else.  It owns its text, so a message can be built where the fault
// is found.
struct Failure {
  explicit Failure(std::string_view text) : message(text) {}
  Failure(std::string_view text, Reason why) : message(text), reason(std::move(why)) {}
  std::string message;
  Reason reason;
};

// A value or the failure that stands for it; every fallible function returns
// one, and the driver alone decides what a failure means for the run.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::move(value)) {}            // NOLINT(google-explicit-constructor)
  Expected(Failure failure) : state_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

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
  [[nodiscard]] const std::string& error() const {
    assert(!ok());
    return std::get<Failure>(state_).message;
  }
  // The whole failure, to pass on with its reason.
  [[nodiscard]] const Failure& failure() const {
    assert(!ok());
    return std::get<Failure>(state_);
  }

 private:
  std::variant<T, Failure> state_;
};

struct Done {};
using Status = Expected<Done>;

}  // namespace midimacro
