/*
 * Closes a kernel handle and reports success as a bool; the handle value must not be used
 * afterwards.
 */
#include "platform/Handle.h"

#include "platform/win32/Win32.h"

namespace platform {

bool CloseHandle(KernelHandle handle) { return ::CloseHandle(win32::ToWin(handle)) != FALSE; }

}  // namespace platform
