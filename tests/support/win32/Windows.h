// windows.h for the Windows tests and their helper programs, which sit above the seam: the
// seam's own header stays private to it. The seam's operations carry the Windows names, so the
// A/W macros that would rename the ones the tests call are undone; the seam's opaque handles and
// wide text meet Windows' types through the casts below, as they do inside the seam.
#pragma once

#include "platform/Automation.h"
#include "platform/Handle.h"
#include "platform/win32/WindowsHeaders.h"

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
