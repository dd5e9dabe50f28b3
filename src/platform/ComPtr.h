// Owner of one COM reference, after WIL's com_ptr: copying adds a reference, destruction and
// reset release the one it holds, put() receives an out-parameter.
//
// References are counted with T's own AddRef and Release, so inside win32/ any interface works.
// A type that the core sees only declared (the seam's name for an interface, an incomplete
// struct as handles are) has its counting declared beside it, found by argument-dependent
// lookup, and defined by win32/ and sim/:
//   struct WbemServices;
//   void ComAddRef(WbemServices* object);
//   void ComRelease(WbemServices* object);
#pragma once

#include <concepts>
#include <cstddef>
#include <utility>

namespace platform {

namespace detail {

template <class T>
void ComAddRefOf(T* object) noexcept {
  if constexpr (requires { ComAddRef(object); }) {
    ComAddRef(object);
  } else {
    object->AddRef();
  }
}

template <class T>
void ComReleaseOf(T* object) noexcept {
  if constexpr (requires { ComRelease(object); }) {
    ComRelease(object);
  } else {
    object->Release();
  }
}

}  // namespace detail

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Shares the caller's object: adds a reference. attach() adopts one instead.
  explicit ComPtr(T* object) noexcept : object_(object) { AddRef(); }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.object_) {}
  ComPtr(ComPtr&& other) noexcept : object_(other.detach()) {}
  // From an owner of a derived interface.
  template <class U>
  requires std::convertible_to<U*, T*> ComPtr(const ComPtr<U>& other)
  noexcept : ComPtr(static_cast<T*>(other.get())) {}
  template <class U>
  requires std::convertible_to<U*, T*> ComPtr(ComPtr<U>&& other)
  noexcept : object_(other.detach()) {}

  ComPtr& operator=(const ComPtr& other) noexcept {
    ComPtr(other).swap(*this);  // adds before it releases: safe when both hold one object
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Releases the reference held, if any.
  void reset() noexcept {
    if (T* old = std::exchange(object_, nullptr)) detail::ComReleaseOf(old);
  }
  // Adopts a reference the caller owns, releasing the one held.
  void attach(T* object) noexcept {
    reset();
    object_ = object;
  }
  // Hands the reference to the caller, who then releases it.
  [[nodiscard]] T* detach() noexcept { return std::exchange(object_, nullptr); }

  // For out-parameters: releases what is held and hands out the slot, so what the callee
  // stores there is owned.
  T** put() noexcept {
    reset();
    return &object_;
  }

  void swap(ComPtr& other) noexcept { std::swap(object_, other.object_); }

 private:
  void AddRef() const noexcept {
    if (object_) detail::ComAddRefOf(object_);
  }

  T* object_ = nullptr;
};

}  // namespace platform
