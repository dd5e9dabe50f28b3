#include "platform/SharedMemory.h"

#include "platform/win32/Win32.h"

namespace platform {

bool UnmapViewOfFile(const void* view) { return ::UnmapViewOfFile(view) != FALSE; }

}  // namespace platform
