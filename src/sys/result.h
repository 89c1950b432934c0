// What every call of sys/ that can fail returns: its value, or the failure.
// Nothing else says that a call failed: no out-parameter, no error code read
// afterwards, no bare false.
#pragma once

#include <cassert>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "sys/error.h"

namespace inkweave::sys {

template <typename T>
class [[nodiscard]] Result {
 public:
  // A value or a failure becomes a result by itself: `return file;`, `return error;`.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(const SystemError& error) : state_(std::in_place_index<1>, error) {}

  bool Ok() const { return state_.index() == 0; }
  explicit operator bool() const { return Ok(); }

  // Asked only of a result known to hold a value (or, for Error, a failure):
  // reading the wrong one is a fault of the caller, not a failure to raise.
  T& Value() & {
    assert(Ok());
    return *std::get_if<0>(&state_);
  }
  const T& Value() const& {
    assert(Ok());
    return *std::get_if<0>(&state_);
  }
  T&& Value() && {
    assert(Ok());
    return std::move(*std::get_if<0>(&state_));
  }
  const SystemError& Error() const {
    assert(!Ok());
    return *std::get_if<1>(&state_);
  }
  // The value, or fallback after a failure that nobody reports.
  T ValueOr(T fallback) const& { return Ok() ? std::get<0>(state_) : fallback; }
  // The value; a failure is raised as SystemError::Raise raises it.
  T OrRaise(std::string_view lead = {}) && {
    if (!Ok()) Error().Raise(lead);
    return std::get<0>(std::move(state_));
  }

 private:
  std::variant<T, SystemError> state_;
};

// The result of a call that gives nothing back but whether it worked.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(const SystemError& error) : error_(error) {}

  bool Ok() const { return !error_; }
  explicit operator bool() const { return Ok(); }
  const SystemError& Error() const {
    assert(!Ok());
    return *error_;
  }
  void OrRaise(std::string_view lead = {}) const {
    if (error_) error_->Raise(lead);
  }

 private:
  std::optional<SystemError> error_;
};
using Status = Result<void>;

}  // namespace inkweave::sys
