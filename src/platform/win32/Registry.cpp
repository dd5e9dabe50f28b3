#include "platform/Registry.h"

#include "platform/win32/Win32.h"

namespace platform {

uint32_t RegCloseKey(RegKeyHandle key) { return ::RegCloseKey(win32::ToWin(key)); }

}  // namespace platform
