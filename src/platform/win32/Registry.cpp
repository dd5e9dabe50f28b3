#include "platform/Registry.h"

#include <cstring>

#include "platform/win32/SecurityAttributes.h"
#include "platform/win32/Win32.h"

namespace platform {

WinError RegOpenKeyEx(RegKeyHandle key, const char16_t* subKey, uint32_t access,
                      RegKeyHandle* result) {
  HKEY opened = nullptr;
  const LSTATUS status = ::RegOpenKeyExW(win32::ToWin(key), win32::W(subKey), 0, access, &opened);
  if (status == ERROR_SUCCESS) *result = win32::FromWin(opened);
  return WinError(static_cast<uint32_t>(status));
}

WinError RegCreateKeyEx(RegKeyHandle key, const char16_t* subKey, uint32_t access,
                        RegKeyHandle* result, uint32_t* disposition, const char16_t* sddl) {
  win32::SddlSecurity security(sddl);
  if (!security.Converted()) return WinError(::GetLastError());
  HKEY created = nullptr;
  DWORD what = 0;
  const LSTATUS status =
      ::RegCreateKeyExW(win32::ToWin(key), win32::W(subKey), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        access, security.Attributes(), &created, &what);
  if (status != ERROR_SUCCESS) return WinError(static_cast<uint32_t>(status));
  // Wine (8.0) makes the key with its default security whatever the attributes say: the new
  // key's access list is set once more, through the owner's right to change it. Windows has
  // applied it already, so a refusal here changes nothing there.
  if (what == REG_CREATED_NEW_KEY && security.Attributes()) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(created, nullptr, 0, WRITE_DAC, &opened) == ERROR_SUCCESS) {
      const UniqueRegKey owner(win32::FromWin(opened));
      ::RegSetKeySecurity(opened, DACL_SECURITY_INFORMATION,
                          security.Attributes()->lpSecurityDescriptor);
    }
  }
  *result = win32::FromWin(created);
  if (disposition) *disposition = what;
  return WinError(ERROR_SUCCESS);
}

WinError RegQueryValueEx(RegKeyHandle key, const char16_t* valueName, uint32_t* type, void* data,
                         uint32_t* size) {
  DWORD valueType = 0;
  DWORD bytes = size ? *size : 0;
  const LSTATUS status =
      ::RegQueryValueExW(win32::ToWin(key), win32::W(valueName), nullptr, &valueType,
                         static_cast<BYTE*>(data), size ? &bytes : nullptr);
  if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    if (type) *type = valueType;
    if (size) *size = bytes;
  }
  return WinError(static_cast<uint32_t>(status));
}

WinError RegSetValueEx(RegKeyHandle key, const char16_t* valueName, uint32_t type, const void* data,
                       uint32_t size) {
  return WinError(static_cast<uint32_t>(::RegSetValueExW(
      win32::ToWin(key), win32::W(valueName), 0, type, static_cast<const BYTE*>(data), size)));
}

WinError RegCloseKey(RegKeyHandle key) {
  return WinError(static_cast<uint32_t>(::RegCloseKey(win32::ToWin(key))));
}

WinError RegGetString(RegKeyHandle key, const char16_t* subKey, const char16_t* name,
                      char16_t* buffer, uint32_t capacity, uint32_t* chars) {
  DWORD bytes = capacity * sizeof(char16_t);
  const LONG result = ::RegGetValueW(win32::ToWin(key), win32::W(subKey), win32::W(name),
                                     RRF_RT_REG_SZ, nullptr, buffer, &bytes);
  if (result != ERROR_SUCCESS) {
    // RRF_ZEROONFAILURE leaves the buffer as it was when the key is missing.
    std::memset(buffer, 0, capacity * sizeof(char16_t));
    return WinError(static_cast<uint32_t>(result));
  }
  // Windows adds the terminator that a stored string lacks and counts it in the size; Wine
  // gives the stored bytes only, none at all for a value of no bytes.
  uint32_t count = bytes / sizeof(char16_t);
  if (count > 0 && buffer[count - 1] == u'\0') --count;
  if (count >= capacity) {
    std::memset(buffer, 0, capacity * sizeof(char16_t));
    return WinError(ERROR_MORE_DATA);
  }
  buffer[count] = u'\0';
  *chars = count;
  return WinError(ERROR_SUCCESS);
}

}  // namespace platform
