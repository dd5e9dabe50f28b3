// Basic Windows types and codes shared by every facility of the platform seam.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// What Windows hands out, one opaque type per kind, so that a handle of one kind cannot be given
// to a call for another (a registry key to CloseHandle, a service to ReadFile). The structs are
// never defined in the core; win32/Win32.h converts them to HANDLE, HKEY, SC_HANDLE and HWND, and
// the sim keeps its objects in a handle table. Every kind is null when absent, except files.
struct FileObject;
struct EventObject;
struct MutexObject;
struct ThreadObject;
struct ProcessObject;
struct MappingObject;
struct RegKeyObject;
struct ServiceObject;
struct HeapObject;
struct WindowObject;
using FileHandle = FileObject*;
using EventHandle = EventObject*;
using MutexHandle = MutexObject*;
using ThreadHandle = ThreadObject*;
using ProcessHandle = ProcessObject*;
using MappingHandle = MappingObject*;  // a file mapping (CreateFileMapping)
using RegKeyHandle = RegKeyObject*;    // HKEY
using ServiceHandle = ServiceObject*;  // SC_HANDLE: the service control manager or a service
using HeapHandle = HeapObject*;        // a private heap (HeapCreate)
using WindowHandle = WindowObject*;    // HWND

// INVALID_HANDLE_VALUE: what CreateFile gives on failure.
inline const FileHandle kInvalidHandle = reinterpret_cast<FileHandle>(static_cast<intptr_t>(-1));

// Windows error codes the seam returns or compares (winerror.h).
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorNotReady = 21;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorNotOwner = 288;
inline constexpr uint32_t kErrorInvalidAddress = 487;
inline constexpr uint32_t kErrorNoUnicodeTranslation = 1113;
inline constexpr uint32_t kErrorFileCorrupt = 1392;
inline constexpr uint32_t kErrorInvalidWindowHandle = 1400;
inline constexpr uint32_t kErrorInvalidThreadId = 1444;
inline constexpr uint32_t kErrorTimeout = 1460;
inline constexpr uint32_t kErrorNotEnoughQuota = 1816;

// HRESULTs the seam returns or compares.
inline constexpr int32_t kSOk = 0;
inline constexpr int32_t kSFalse = 1;
inline constexpr int32_t kEPointer = static_cast<int32_t>(0x80004003u);
inline constexpr int32_t kEInvalidArg = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t kStrsafeEInsufficientBuffer = static_cast<int32_t>(0x8007007Au);

// Wait results (WaitForSingleObject).
inline constexpr uint32_t kWaitObject0 = 0x00000000;
inline constexpr uint32_t kWaitAbandoned = 0x00000080;
inline constexpr uint32_t kWaitTimeout = 0x00000102;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

// SYSTEMTIME.
struct SystemTime {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

}  // namespace platform
