/*
 * Shares memory between processes through named mappings: one side creates, another opens by name,
 * and each maps its own view. The creator's mapping is backed by the paging file, not by a file on
 * disk.
 */
#include "platform/SharedMemory.h"

#include "platform/win32/SecurityAttributes.h"
#include "platform/win32/Win32.h"

namespace platform {

MappingHandle CreateFileMapping(const char16_t* name, uint32_t bytes, const char16_t* sddl) {
  win32::SddlSecurity security(sddl);
  // Malformed SDDL stops here, before a mapping could be made with default security.
  if (!security.Converted()) return nullptr;
  // The last error outlives the descriptor: ERROR_ALREADY_EXISTS tells an opened mapping.
  return win32::FromWin<MappingHandle>(::CreateFileMappingW(
      INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE, 0, bytes, win32::W(name)));
}

MappingHandle OpenFileMapping(const char16_t* name) {
  return win32::FromWin<MappingHandle>(
      ::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, win32::W(name)));
}

void* MapViewOfFile(MappingHandle mapping, uint32_t bytes) {
  // Maps from offset 0; a size of 0 maps the whole section.
  return ::MapViewOfFile(win32::ToWin(mapping), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes);
}

// Takes the address MapViewOfFile returned. A view keeps the memory alive even after the mapping
// handle is closed.
bool UnmapViewOfFile(const void* view) { return ::UnmapViewOfFile(view) != FALSE; }

}  // namespace platform
