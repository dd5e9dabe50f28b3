// The one header that includes windows.h. The seam's wide text is char16_t; Windows' wchar_t
// is the same 16-bit unit, so pointers convert by reinterpret_cast.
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

// The seam's operations carry the Windows names; the A/W macros must not rename them.
#undef CreateDirectory
#undef CreateFile
#undef CreateMutex
#undef DeleteFile
#undef GetMessage
#undef GetModuleFileName
#undef GetFileAttributesEx
#undef GetVersionEx
#undef OutputDebugString
#undef PostThreadMessage

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

namespace platform::win32 {

inline const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* W(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

}  // namespace platform::win32
