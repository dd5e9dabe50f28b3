// The registry: closing and owning keys, reading string values.
#pragma once

#include <cstdint>

#include "platform/Types.h"
#include "platform/UniqueHandle.h"

namespace platform {

// RegCloseKey: the Windows error code (ERROR_SUCCESS when closed); the last error is untouched.
uint32_t RegCloseKey(RegKeyHandle key);

struct RegKeyTraits {
  using Type = RegKeyHandle;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type key) noexcept { RegCloseKey(key); }
};
using UniqueRegKey = UniqueHandle<RegKeyTraits>;

// HKEY_LOCAL_MACHINE: a predefined key, never closed.
inline const RegKeyHandle kHkeyLocalMachine =
    reinterpret_cast<RegKeyHandle>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002u)));

// RegGetValueW(key, subKey, name, RRF_RT_REG_SZ, ...): a string value into
// a buffer of `capacity` characters (terminator included) and its length in *chars. The Windows
// error code: ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_UNSUPPORTED_TYPE for a value
// of another type, ERROR_MORE_DATA when it does not fit. On failure the buffer is zeroed.
uint32_t RegGetString(RegKeyHandle key, const char16_t* subKey, const char16_t* name,
                      char16_t* buffer, uint32_t capacity, uint32_t* chars);

}  // namespace platform
