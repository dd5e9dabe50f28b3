/*
 * Finds a top-level window by its title and sends it a block of bytes through WM_COPYDATA.
 */
#include "platform/Window.h"

#include "platform/win32/Win32.h"

namespace platform {

WindowHandle FindWindowByTitle(const char16_t* title) {
  return win32::FromWin(::FindWindowW(nullptr, win32::W(title)));
}

intptr_t SendCopyData(WindowHandle window, uintptr_t identifier, const void* data, uint32_t bytes) {
  COPYDATASTRUCT record;
  record.dwData = identifier;
  record.cbData = bytes;
  record.lpData = const_cast<void*>(data);
  // SendMessageW returns after the receiver has handled the message, so the stack record outlives
  // its use.
  return ::SendMessageW(win32::ToWin(window), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
}

}  // namespace platform
