// OLE Automation strings (BSTR) and variants (VARIANT), and their owners.
//
// A BSTR is char16_t text with its length in front and a terminator after; it comes from
// SysAllocString and goes back to SysFreeString. A Variant is laid out as VARIANT (win32/Win32.h
// checks it) and names the members the seam reads and writes. The sim's variants hold only
// these; an object (VT_UNKNOWN) is put in a variant only on the Windows side.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/UniqueHandle.h"

namespace platform {

// VARTYPE values.
inline constexpr uint16_t kVtEmpty = 0;
inline constexpr uint16_t kVtNull = 1;
inline constexpr uint16_t kVtI4 = 3;
inline constexpr uint16_t kVtBstr = 8;
inline constexpr uint16_t kVtBool = 11;
inline constexpr uint16_t kVtUi4 = 19;  // a CIM uint32 that a provider hands out unsigned

// VARIANT_BOOL values.
inline constexpr int16_t kVariantTrue = -1;
inline constexpr int16_t kVariantFalse = 0;

struct Variant {
  uint16_t vt;
  uint16_t reserved1;
  uint16_t reserved2;
  uint16_t reserved3;
  union {
    int32_t lVal;       // kVtI4, and kVtUi4 (ulVal) in the same bytes
    int16_t boolVal;    // kVtBool
    char16_t* bstrVal;  // kVtBstr, owned by the variant
    int64_t llVal;
    void* record[2];  // the widest member, a BRECORD, gives the size
  };
};

// SysAllocString: a BSTR holding a copy of text up to its terminator; null when text is null
// or memory is short.
char16_t* SysAllocString(const char16_t* text);
void SysFreeString(char16_t* bstr);
// The characters of a BSTR, without the terminator; 0 for null.
uint32_t SysStringLen(const char16_t* bstr);

inline std::u16string_view BstrText(const char16_t* bstr) {
  return bstr ? std::u16string_view(bstr, SysStringLen(bstr)) : std::u16string_view();
}

// VariantInit makes the variant VT_EMPTY; VariantClear frees what it holds (a BSTR, a
// reference) and makes it VT_EMPTY.
void VariantInit(Variant* value);
int32_t VariantClear(Variant* value);

struct BstrTraits {
  using Type = char16_t*;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type bstr) noexcept { SysFreeString(bstr); }
};
using UniqueBstr = UniqueHandle<BstrTraits>;

// Owns a VARIANT: initialised when made, cleared when destroyed or reset. Move-only; the
// moved-from variant is empty.
class UniqueVariant {
 public:
  UniqueVariant() noexcept { VariantInit(&value_); }
  UniqueVariant(UniqueVariant&& other) noexcept : value_(other.value_) {
    VariantInit(&other.value_);
  }
  UniqueVariant& operator=(UniqueVariant&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = other.value_;
      VariantInit(&other.value_);
    }
    return *this;
  }
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;
  ~UniqueVariant() { VariantClear(&value_); }

  const Variant& get() const noexcept { return value_; }
  const Variant* operator->() const noexcept { return &value_; }

  // Frees what is held; the variant is VT_EMPTY after, even if VariantClear refused it.
  void reset() noexcept {
    VariantClear(&value_);
    VariantInit(&value_);
  }
  // For out-parameters (IWbemClassObject::Get, ...): frees what is held and hands out the
  // empty variant for the callee to fill.
  Variant* put() noexcept {
    reset();
    return &value_;
  }
  // Hands what is held to the caller, who then clears it; the owner is left empty.
  [[nodiscard]] Variant release() noexcept {
    const Variant out = value_;
    VariantInit(&value_);
    return out;
  }

 private:
  Variant value_;
};

}  // namespace platform
