// Move-only owner of a handle that Windows hands out, after WIL's unique_any: one traits
// template, one typedef per handle kind. Closing keeps the thread's last-error value, so a
// failure path can close what it holds and still report why it failed.
#pragma once

#include <utility>

#include "platform/LastError.h"

namespace platform {

template <class Traits>
class UniqueHandle {
 public:
  using Type = typename Traits::Type;

  UniqueHandle() noexcept : value_(Traits::Invalid()) {}
  explicit UniqueHandle(Type value) noexcept : value_(value) {}
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Type get() const noexcept { return value_; }
  bool is_valid() const noexcept { return value_ != Traits::Invalid(); }
  explicit operator bool() const noexcept { return is_valid(); }

  void reset(Type value = Traits::Invalid()) noexcept {
    if (is_valid()) {
      const uint32_t error = GetLastError();
      Traits::Close(value_);
      SetLastError(error);
    }
    value_ = value;
  }
  [[nodiscard]] Type release() noexcept { return std::exchange(value_, Traits::Invalid()); }

  // For out-parameters: closes what is held and hands out the slot.
  Type* put() noexcept {
    reset();
    return &value_;
  }

 private:
  Type value_;
};

}  // namespace platform
