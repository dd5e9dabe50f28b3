#include "platform/Com.h"

#include <objbase.h>

#include "platform/win32/Win32.h"

namespace platform {

int32_t CoInitialize() { return ::CoInitialize(nullptr); }

}  // namespace platform
