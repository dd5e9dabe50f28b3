// windows.h for the Windows tests and their helper programs, which sit above the seam: the
// seam's own header stays private to it. The seam's operations carry the Windows names, so the
// A/W macros that would rename the ones the tests call are undone; the seam's opaque handles and
// wide text meet Windows' types through the casts below, as they do inside the seam.
#pragma once

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need: what WIN32_LEAN_AND_MEAN leaves out.
#include <oleauto.h>
#include <winsvc.h>

#undef ChangeServiceConfig
#undef CreateDirectory
#undef CreateEvent
#undef CreateFile
#undef CreateFileMapping
#undef CreateMutex
#undef CreateProcess
#undef DeleteFile
#undef GetCurrentDirectory
#undef GetMessage
#undef GetModuleFileName
#undef GetFileAttributesEx
#undef GetVersionEx
#undef OpenFileMapping
#undef OpenSCManager
#undef OpenService
#undef OutputDebugString
#undef PostThreadMessage
#undef QueryServiceConfig
#undef RegCreateKeyEx
#undef RegOpenKeyEx
#undef RegQueryValueEx
#undef RegSetValueEx
#undef SetCurrentDirectory
#undef StartService

#include "platform/Automation.h"
#include "platform/Handle.h"

namespace testwin {

inline const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* W(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

template <platform::KernelKind Kind>
Kind FromWin(HANDLE handle) {
  return static_cast<Kind>(handle);
}
inline platform::RegKeyHandle FromWin(HKEY key) {
  return reinterpret_cast<platform::RegKeyHandle>(key);
}
inline platform::WindowHandle FromWin(HWND window) {
  return reinterpret_cast<platform::WindowHandle>(window);
}

template <platform::KernelKind Kind>
HANDLE ToWin(Kind handle) {
  return handle;
}
inline HWND ToWin(platform::WindowHandle window) { return reinterpret_cast<HWND>(window); }
inline VARIANT* ToWin(platform::Variant* value) { return reinterpret_cast<VARIANT*>(value); }

}  // namespace testwin
