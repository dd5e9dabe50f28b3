// Named shared memory backed by the paging file, and owning a mapped view. The mapping itself is
// a kernel object (UniqueMapping, Handle.h). Names are compared case-sensitively, as Windows
// compares the names of kernel objects.
#pragma once

#include <cstdint>

#include "platform/Types.h"
#include "platform/UniqueHandle.h"

namespace platform {

// CreateFileMappingW(INVALID_HANDLE_VALUE, PAGE_READWRITE, bytes, name), with the security
// descriptor given in SDDL (ConvertStringSecurityDescriptorToSecurityDescriptorW). A new mapping
// is zero-filled and leaves the last error 0. When a mapping of that name exists it is opened
// instead, as its creator made it (size, contents, descriptor), and the last error is
// ERROR_ALREADY_EXISTS. Null on failure: ERROR_INVALID_PARAMETER for 0 bytes, another code for
// a malformed descriptor (Windows gives ERROR_INVALID_PARAMETER, Wine names the fault),
// ERROR_ACCESS_DENIED when the existing mapping does not grant the caller the access
// CreateFileMapping asks for (its descriptor's rights among them).
MappingHandle CreateFileMapping(const char16_t* name, uint32_t bytes, const char16_t* sddl);

// OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE): only the right to map for reading and writing,
// which a descriptor can grant without full control. Null with ERROR_FILE_NOT_FOUND when no
// mapping has the name.
MappingHandle OpenFileMapping(const char16_t* name);

// MapViewOfFile(FILE_MAP_READ | FILE_MAP_WRITE) of `bytes` from offset 0. Each view has an
// address of its own, and every view of one mapping shows the same memory. Null on failure:
// ERROR_INVALID_HANDLE for no mapping, ERROR_ACCESS_DENIED for more bytes than the mapping has
// (beyond its last page).
void* MapViewOfFile(MappingHandle mapping, uint32_t bytes);

// UnmapViewOfFile: unmaps the view that the address lies in; false with ERROR_INVALID_ADDRESS
// when it lies in none.
bool UnmapViewOfFile(const void* view);

// A view is the address MapViewOfFile gives, null when absent.
struct MappedViewTraits {
  using Type = void*;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type view) noexcept { UnmapViewOfFile(view); }
};
using UniqueMappedView = UniqueHandle<MappedViewTraits>;

}  // namespace platform
