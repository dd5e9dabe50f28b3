#include "platform/Com.h"

#include "platform/win32/Win32.h"
// After windows.h, which it needs.
#include <objbase.h>

namespace platform {

int32_t CoInitialize() { return ::CoInitialize(nullptr); }

}  // namespace platform
