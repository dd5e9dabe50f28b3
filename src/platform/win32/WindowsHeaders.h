// windows.h as the seam takes it, for the seam's own header and for the Windows programs above
// the seam (the host seam, the Windows tests): the same version, the same leaner set, and the
// A/W macros undone where they would rename the seam's operations, which carry the Windows
// names. It declares nothing of the seam.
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
