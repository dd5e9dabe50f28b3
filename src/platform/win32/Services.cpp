#include "platform/Services.h"

#include "platform/win32/Win32.h"

namespace platform {

bool CloseServiceHandle(ServiceHandle handle) {
  return ::CloseServiceHandle(win32::ToWin(handle)) != FALSE;
}

}  // namespace platform
