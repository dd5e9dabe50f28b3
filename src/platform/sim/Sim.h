// The control panel of the simulated Windows, for tests and the Linux host only: reset, set
// its state, make operations fail with a given code, read back what the core sent out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/OsVersion.h"
#include "platform/Types.h"

namespace sim {

// Every operation of the seam that a test can make fail.
enum class Op {
  kCreateMutex,
  kWaitForSingleObject,
  kCreateFile,
  kWriteFile,
  kReadFile,
  kGetFileAttributesEx,
  kCreateDirectory,
  kGetSystemFolderPath,
  kGetModuleFileName,
  kFindWindow,
  kSendCopyData,
  kWideCharToMultiByte,
  kMultiByteToWideChar,
  kPostThreadMessage,
  kHeapCreate,
  kHeapAlloc,
  kGetVersionEx,
  kSysAllocString,
  kCount
};

// Back to a just-booted machine: no faults, real clock, no debugger, no windows, no posts,
// workstation edition, the file root kept (or created on first use).
void Reset();

// The next `times` calls of op fail with error (a Windows error code, left as last error).
void FailNext(Op op, uint32_t error, uint32_t times = 1);
void FailAlways(Op op, uint32_t error);
void ClearFaults();
// The next `times` waits end at once with WAIT_TIMEOUT, as if their time-out had passed.
void TimeOutNextWaits(uint32_t times);

// --- Files -------------------------------------------------------------------------------
// Drive letters map to folders below the root: "C:\Windows" is <root>/c/Windows. A path
// without a drive is used as it stands. The root defaults to a fresh folder below $TMPDIR.
void SetFileRoot(const std::string& hostFolder);
const std::string& FileRoot();
std::string HostPath(std::u16string_view windowsPath);
// The system directory (default "C:\Windows\System32", created with its "config" folder as on
// Windows) and the host executable's path (default "C:\Program Files\QEN Host\qenhost.exe").
void SetSystemFolder(std::u16string_view windowsPath);
void SetModuleFileName(std::u16string_view windowsPath);

// --- Clock -------------------------------------------------------------------------------
void SetLocalTime(const platform::SystemTime& time);  // frozen until UseRealClock
void SetTickCount(uint32_t ticks);                    // frozen; Sleep advances it
void UseRealClock();
uint64_t SleptMilliseconds();

// --- Debugger ----------------------------------------------------------------------------
void SetDebuggerPresent(bool present);
std::vector<std::u16string> DebugOutput();

// --- Windows -----------------------------------------------------------------------------
platform::WindowHandle AddWindow(std::u16string_view title, intptr_t reply = 1);
void RemoveWindow(platform::WindowHandle window);
struct CopyData {
  platform::WindowHandle window;
  uintptr_t identifier;
  std::vector<uint8_t> bytes;
};
std::vector<CopyData> CopyDataReceived();

// --- Thread messages ---------------------------------------------------------------------
// A thread receives posts once it has a queue, as a Windows thread gets one with PeekMessage.
void CreateMessageQueue();
struct PostedMessage {
  uint32_t threadId;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  bool delivered;  // false when the post was refused
};
// Every post since Reset, in order, refused ones included.
std::vector<PostedMessage> PostedMessages();
// Takes the oldest message from the calling thread's queue, waiting at most timeoutMs.
bool GetMessage(PostedMessage* message, uint32_t timeoutMs);

// --- Private heaps -----------------------------------------------------------------------
struct HeapStats {
  size_t liveBlocks;
  size_t liveBytes;
  size_t initialSize;
};
bool GetHeapStats(platform::HeapHandle heap, HeapStats* stats);
size_t LiveHeaps();

// --- OLE Automation --------------------------------------------------------------------
// BSTRs allocated and not yet freed.
size_t LiveBstrs();

// --- Operating system --------------------------------------------------------------------
void SetOsVersion(const platform::OsVersionInfo& info);  // default: workstation 6.1.7601

}  // namespace sim
