// Basic Windows types and codes shared by every facility of the platform seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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
inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorNotReady = 21;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorBadExeFormat = 193;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorDirectory = 267;
inline constexpr uint32_t kErrorNotOwner = 288;
inline constexpr uint32_t kErrorInvalidAddress = 487;
inline constexpr uint32_t kErrorServiceRequestTimeout = 1053;
inline constexpr uint32_t kErrorServiceAlreadyRunning = 1056;
inline constexpr uint32_t kErrorServiceDisabled = 1058;
inline constexpr uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr uint32_t kErrorNoUnicodeTranslation = 1113;
inline constexpr uint32_t kErrorPossibleDeadlock = 1131;
inline constexpr uint32_t kErrorExtendedError = 1208;
inline constexpr uint32_t kErrorFileCorrupt = 1392;
inline constexpr uint32_t kErrorInvalidWindowHandle = 1400;
inline constexpr uint32_t kErrorInvalidThreadId = 1444;
inline constexpr uint32_t kErrorTimeout = 1460;
inline constexpr uint32_t kErrorUnsupportedType = 1630;
inline constexpr uint32_t kErrorNotEnoughQuota = 1816;

// HRESULTs the seam returns or compares.
inline constexpr int32_t kSOk = 0;
inline constexpr int32_t kSFalse = 1;
inline constexpr int32_t kENotImpl = static_cast<int32_t>(0x80004001u);
inline constexpr int32_t kEPointer = static_cast<int32_t>(0x80004003u);
inline constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kCoENotInitialized = static_cast<int32_t>(0x800401F0u);
inline constexpr int32_t kEAccessDenied = static_cast<int32_t>(0x80070005u);
inline constexpr int32_t kEOutOfMemory = static_cast<int32_t>(0x8007000Eu);
inline constexpr int32_t kEInvalidArg = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t kStrsafeEInsufficientBuffer = static_cast<int32_t>(0x8007007Au);
// WMI's (WBEMSTATUS).
inline constexpr int32_t kWbemSFalse = 1;  // IEnumWbemClassObject::Next: no object left
inline constexpr int32_t kWbemEFailed = static_cast<int32_t>(0x80041001u);
inline constexpr int32_t kWbemENotFound = static_cast<int32_t>(0x80041002u);
inline constexpr int32_t kWbemEAccessDenied = static_cast<int32_t>(0x80041003u);
inline constexpr int32_t kWbemETypeMismatch = static_cast<int32_t>(0x80041005u);
inline constexpr int32_t kWbemEInvalidParameter = static_cast<int32_t>(0x80041008u);
inline constexpr int32_t kWbemEInvalidNamespace = static_cast<int32_t>(0x8004100Eu);
inline constexpr int32_t kWbemEInvalidQuery = static_cast<int32_t>(0x80041017u);
inline constexpr int32_t kWbemEInvalidQueryType = static_cast<int32_t>(0x80041018u);

inline bool Succeeded(int32_t hr) { return hr >= 0; }
inline bool Failed(int32_t hr) { return hr < 0; }

// An HRESULT and a Windows error code as types of their own, the size of the integer they hold:
// neither is made from an integer, nor compared with one or with the other, without being named.
// Only an HRESULT carries its success in its bits; an error code is compared with the code meant.
class HResult {
 public:
  constexpr explicit HResult(int32_t value) : value(value) {}
  constexpr int32_t Value() const { return value; }
  constexpr bool Succeeded() const { return value >= 0; }
  constexpr bool Failed() const { return value < 0; }
  friend constexpr bool operator==(HResult, HResult) = default;

 private:
  int32_t value;
};

class WinError {
 public:
  constexpr explicit WinError(uint32_t value) : value(value) {}
  constexpr uint32_t Value() const { return value; }
  friend constexpr bool operator==(WinError, WinError) = default;

 private:
  uint32_t value;
};

static_assert(sizeof(HResult) == sizeof(int32_t) && std::is_trivially_copyable_v<HResult>);
static_assert(sizeof(WinError) == sizeof(uint32_t) && std::is_trivially_copyable_v<WinError>);

inline constexpr bool Succeeded(HResult hr) { return hr.Succeeded(); }
inline constexpr bool Failed(HResult hr) { return hr.Failed(); }

// STILL_ACTIVE: the exit code of a thread or process that has not ended (or not begun).
inline constexpr uint32_t kStillActive = 259;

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
