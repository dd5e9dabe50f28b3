#include "platform/Window.h"

#include "platform/win32/Win32.h"

namespace platform {

Handle FindWindowByTitle(const char16_t* title) { return ::FindWindowW(nullptr, win32::W(title)); }

intptr_t SendCopyData(Handle window, uintptr_t identifier, const void* data, uint32_t bytes) {
  COPYDATASTRUCT record;
  record.dwData = identifier;
  record.cbData = bytes;
  record.lpData = const_cast<void*>(data);
  return ::SendMessageW(static_cast<HWND>(window), WM_COPYDATA, 0,
                        reinterpret_cast<LPARAM>(&record));
}

}  // namespace platform
