#include "platform/SharedMemory.h"

#include "platform/win32/Win32.h"
// After windows.h, which it needs.
#include <sddl.h>

namespace platform {

MappingHandle CreateFileMapping(const char16_t* name, uint32_t bytes, const char16_t* sddl) {
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, FALSE};
  if (sddl && !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                  win32::W(sddl), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr))
    return nullptr;
  HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, bytes,
                                        win32::W(name));
  if (attributes.lpSecurityDescriptor) {
    const DWORD error = ::GetLastError();  // ERROR_ALREADY_EXISTS tells an opened mapping
    ::LocalFree(attributes.lpSecurityDescriptor);
    ::SetLastError(error);
  }
  return win32::FromWin<MappingHandle>(mapping);
}

MappingHandle OpenFileMapping(const char16_t* name) {
  return win32::FromWin<MappingHandle>(
      ::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, win32::W(name)));
}

void* MapViewOfFile(MappingHandle mapping, uint32_t bytes) {
  return ::MapViewOfFile(win32::ToWin(mapping), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes);
}

bool UnmapViewOfFile(const void* view) { return ::UnmapViewOfFile(view) != FALSE; }

}  // namespace platform
