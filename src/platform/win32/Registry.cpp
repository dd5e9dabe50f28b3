#include "platform/Registry.h"

#include <cstring>

#include "platform/win32/Win32.h"

namespace platform {

uint32_t RegCloseKey(RegKeyHandle key) { return ::RegCloseKey(win32::ToWin(key)); }

uint32_t RegGetString(RegKeyHandle key, const char16_t* subKey, const char16_t* name,
                      char16_t* buffer, uint32_t capacity, uint32_t* chars) {
  DWORD bytes = capacity * sizeof(char16_t);
  const LONG result = ::RegGetValueW(win32::ToWin(key), win32::W(subKey), win32::W(name),
                                     RRF_RT_REG_SZ, nullptr, buffer, &bytes);
  if (result != ERROR_SUCCESS) {
    // RRF_ZEROONFAILURE leaves the buffer as it was when the key is missing.
    std::memset(buffer, 0, capacity * sizeof(char16_t));
    return static_cast<uint32_t>(result);
  }
  // The size counts the terminator, which RRF_RT_REG_SZ guarantees.
  *chars = bytes / sizeof(char16_t) - (bytes >= sizeof(char16_t) ? 1 : 0);
  return ERROR_SUCCESS;
}

}  // namespace platform
