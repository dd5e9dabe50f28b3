#include "platform/Debug.h"

#include "platform/win32/Win32.h"

namespace platform {

void OutputDebugString(const char16_t* text) { ::OutputDebugStringW(win32::W(text)); }
bool IsDebuggerPresent() { return ::IsDebuggerPresent() != FALSE; }

}  // namespace platform
