// The registry: keys under HKEY_LOCAL_MACHINE, and values with their type and bytes.
//
// As in Windows, every call returns its Windows error code (ERROR_SUCCESS when it worked), here
// as a WinError, which is the one to log: the thread's last-error value says nothing about it.
// An out-parameter is written only on success.
#pragma once

#include <cstdint>

#include "platform/Types.h"
#include "platform/UniqueHandle.h"

namespace platform {

// HKEY_LOCAL_MACHINE: a predefined key, open in every process and never closed.
inline const RegKeyHandle kHkeyLocalMachine =
    reinterpret_cast<RegKeyHandle>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002u)));

// Access rights of a key (winnt.h).
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyRead = 0x20019;
inline constexpr uint32_t kKeyWrite = 0x20006;

// Value types.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegQword = 11;

// What RegCreateKeyEx did.
inline constexpr uint32_t kRegCreatedNewKey = 1;
inline constexpr uint32_t kRegOpenedExistingKey = 2;

// RegOpenKeyExW: an existing key below `key` (a path of names separated by backslashes, in any
// case); ERROR_FILE_NOT_FOUND when a level is missing.
WinError RegOpenKeyEx(RegKeyHandle key, const char16_t* subKey, uint32_t access,
                      RegKeyHandle* result);

// RegCreateKeyExW with REG_OPTION_NON_VOLATILE and no class: opens the key, or creates it with
// every missing level. disposition (may be null) tells which. A key that the call creates gets
// the security descriptor given in SDDL (ConvertStringSecurityDescriptorToSecurityDescriptorW;
// a malformed one fails with its error before anything is made), or with null the security it
// inherits from its parent; a key that exists keeps its own. (Wine 8.0 ignores the descriptor
// at creation; the win32 seam sets it on the new key afterwards.)
WinError RegCreateKeyEx(RegKeyHandle key, const char16_t* subKey, uint32_t access,
                        RegKeyHandle* result, uint32_t* disposition,
                        const char16_t* sddl = nullptr);

// RegQueryValueExW: the value's type (type may be null) and bytes. Without data, *size gets the
// value's size. With data, *size is the buffer's size on the way in and the value's on the way
// out; a buffer too small gives ERROR_MORE_DATA with the size needed (its contents are then
// undefined). A missing value is ERROR_FILE_NOT_FOUND.
WinError RegQueryValueEx(RegKeyHandle key, const char16_t* valueName, uint32_t* type, void* data,
                         uint32_t* size);

// RegSetValueExW: stores `size` bytes under the type, whatever the type; REG_QWORD here means
// what the caller says, as on Windows (nothing checks that it holds eight bytes).
WinError RegSetValueEx(RegKeyHandle key, const char16_t* valueName, uint32_t type, const void* data,
                       uint32_t size);

// RegCloseKey: the Windows error code (ERROR_SUCCESS when closed); the last error is untouched.
WinError RegCloseKey(RegKeyHandle key);

struct RegKeyTraits {
  using Type = RegKeyHandle;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type key) noexcept { RegCloseKey(key); }
};
using UniqueRegKey = UniqueHandle<RegKeyTraits>;

// RegGetValueW(key, subKey, name, RRF_RT_REG_SZ, ...): a string value into
// a buffer of `capacity` characters (terminator included) and its length in *chars, which
// counts NULs inside the value; a REG_EXPAND_SZ value comes expanded. The Windows error code:
// ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_UNSUPPORTED_TYPE for a value of
// another type, ERROR_MORE_DATA when it does not fit. On failure the buffer is zeroed.
WinError RegGetString(RegKeyHandle key, const char16_t* subKey, const char16_t* name,
                      char16_t* buffer, uint32_t capacity, uint32_t* chars);

}  // namespace platform
