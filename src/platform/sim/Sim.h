// The control panel of the simulated Windows, for tests and the Linux host only: reset, set
// its state, make operations fail with a given code, read back what the core sent out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/OsVersion.h"
#include "platform/Services.h"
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
  kUrlEscape,  // fails with HRESULT_FROM_WIN32 of the error
  kSysAllocString,
  kCreateFileMapping,
  kOpenFileMapping,
  kMapViewOfFile,
  kCoInitialize,  // fails with the error as its HRESULT
  // The registry's calls fail with their result as the error code; the last error stays.
  kRegOpenKeyEx,
  kRegCreateKeyEx,
  kRegQueryValueEx,
  kRegSetValueEx,
  kOpenSCManager,
  kOpenService,
  kQueryServiceStatus,
  kQueryServiceConfig,
  kChangeServiceConfig,
  kStartService,
  kCreateThread,
  kGetExitCodeThread,
  kTerminateThread,
  kCreateEvent,
  kCreateProcess,
  kGetExitCodeProcess,
  kTerminateProcess,
  kGetCurrentDirectory,
  kSetCurrentDirectory,
  kRegGetValue,  // RegGetString: the error is its result, the last error stays
  // WMI and the firewall interface fail with the error as their HRESULT.
  kCreateWbemLocator,
  kConnectServer,
  kExecQuery,
  kWbemNext,
  kWbemGet,
  kCreateNetFwMgr,
  kGetLocalPolicy,
  kGetCurrentProfile,
  kGetFirewallEnabled,
  kCount
};

// Back to a just-booted machine: no faults, the virtual clock at its start, no debugger, no
// windows, no posts, workstation edition, default folders and drives, the file root kept (or
// created on first use).
void Reset();

// The next `times` calls of op fail with error (a Windows error code, left as last error).
void FailNext(Op op, uint32_t error, uint32_t times = 1);
void FailAlways(Op op, uint32_t error);
// The next `passing` calls of op succeed, then `times` fail with error: a Next midway through
// an enumeration, the second of two connections.
void FailAfter(Op op, uint32_t passing, uint32_t error, uint32_t times = 1);
void ClearFaults();
// The next `times` waits end at once with WAIT_TIMEOUT, as if their time-out had passed. Like
// every injected fault this changes nothing else: the clock does not move.
void TimeOutNextWaits(uint32_t times);
// How many times since Reset a thread found a critical section held by another thread and
// waited to enter it: a test sees that a thread waits for a lock without timing how long.
uint64_t CriticalSectionWaits();

// --- Files -------------------------------------------------------------------------------
// Drive letters map to folders below the root: "C:\Windows" is <root>/c/Windows, a UNC path
// "\\server\share\x" is <root>/unc/server/share/x. A path without a drive is resolved as
// Windows resolves it: "\x" on the current directory's drive, "x" and "C:x" against the
// current directory; ".." stops at the drive's root, so no path leaves the root. Names are
// found in any case, as on Windows: an existing file or folder keeps the case it was made
// with. The root defaults to a fresh folder below $TMPDIR.
void SetFileRoot(const std::string& hostFolder);
const std::string& FileRoot();
// The host path that the sim's file operations use for a Windows path.
std::string HostPath(std::u16string_view windowsPath);
// A drive letter on a host folder of the caller's choosing, as Wine maps Z: to "/"; until the
// next Reset.
void MapDrive(char16_t letter, const std::string& hostFolder);
// The system directory (default "C:\Windows\System32", created with its "config" folder as on
// Windows), the host executable's path (default "C:\Program Files\QEN Host\qenhost.exe") and
// the current directory (default the system directory, as a service's host process has it).
void SetSystemFolder(std::u16string_view windowsPath);
void SetModuleFileName(std::u16string_view windowsPath);
void SetCurrentDirectory(std::u16string_view windowsPath);

// --- Processes ---------------------------------------------------------------------------
// CreateProcess runs a real host program: the first token of the command line names it by its
// Windows path (a symbolic link to a host program will do, as "7z.exe" to /usr/bin/7z). The rest
// is split into arguments as the Windows C runtime splits it; an argument that is a full Windows
// path (a drive and a backslash, or a UNC path) is handed over as its host path. The program
// runs in the host folder of the current directory, with the caller's environment and with
// standard input, output and error on /dev/null, as a console program without a console. Waits
// for it keep to the rule of the clock: a wait with a time-out waits in real time for it.
// TerminateProcess kills it; it then ends with the code given, as on Windows.
// The time-out of every wait on a process since Reset, in order (forced time-outs end a wait
// before it is made and are not among them).
std::vector<uint32_t> ProcessWaitTimeouts();

// --- Clock -------------------------------------------------------------------------------
// After Reset the clock is virtual: the tick count starts at kStartTicks and local time at
// kStartTime, with a time-zone bias of 0, and only Sleep and waits that time out move them:
//   - Sleep on any thread but a following one moves the clock at once and returns.
//   - A thread that follows the clock sleeps until another thread has moved the clock past its
//     wake-up time, or until that much real time has passed (then it moves the clock itself).
//   - A wait with a finite time-out takes its object at once if it can. Otherwise it waits in
//     real time, at most its time-out, for the thread that can release the object: that thread
//     runs in real time, which costs no virtual time. A wait that times out moves the clock to
//     its deadline. When the owner is a following thread asleep on the clock, the wait does not
//     wait in real time: the clock moves to the owner's wake-up time if that comes first, else
//     the wait times out at once.
//   - A wait without a time-out is a real wait; a wait of 0 ms only looks.
inline constexpr uint32_t kStartTicks = 3600000;                              // an hour after boot
inline constexpr platform::SystemTime kStartTime{2024, 1, 1, 1, 8, 0, 0, 0};  // Monday 08:00
// Local time from now on; it goes on with the virtual clock (the day of week is computed).
void SetLocalTime(const platform::SystemTime& time);
void SetTickCount(uint32_t ticks);
// Minutes as Windows counts the bias: UTC = local time + bias (China Standard Time: -480).
// UTC stays; local time moves with the bias.
void SetTimeZoneBias(int32_t minutes);
platform::SystemTime UtcTime();
// The calling thread follows the clock instead of moving it, as the threads the module
// starts do (a watcher that polls every 2 s must not run the clock away from the host).
void FollowVirtualClock();
// The host's clocks and real sleeps and waits, until the next Reset, SetLocalTime or
// SetTickCount.
void UseRealClock();
// The sum of every Sleep's milliseconds since Reset.
uint64_t SleptMilliseconds();

// --- Debugger ----------------------------------------------------------------------------
void SetDebuggerPresent(bool present);
std::vector<std::u16string> DebugOutput();
// The thread names raised for a debugger (RaiseThreadNameException), with or without one.
struct ThreadName {
  uint32_t threadId;
  std::string name;  // ANSI bytes
};
std::vector<ThreadName> ThreadNamesRaised();

// --- Threads -----------------------------------------------------------------------------
// A thread of BeginThreadEx is a host thread that follows the virtual clock from its start.
// TerminateThread cannot kill a host thread, so it parks it: the thread is marked ended (its
// handle signalled, its exit code set, its kernel mutexes abandoned) and goes no further than
// its next call into the sim (a wait, a sleep, any operation that can fail), where it blocks for
// good; TerminateThread returns once it is parked. A thread that never calls the sim again
// cannot be terminated. Reset ends the threads that were created suspended and never resumed,
// and joins the ended ones.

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
// A thread receives posts once it has a queue, as a Windows thread gets one with PeekMessage;
// the queue ends with the thread, and a post to it is then refused with ERROR_INVALID_THREAD_ID.
// A queue that holds kPostQuota posts refuses more with ERROR_NOT_ENOUGH_QUOTA, as Windows does
// with its default quota (Wine has none).
inline constexpr size_t kPostQuota = 10000;
void CreateMessageQueue();
struct PostedMessage {
  uint32_t threadId;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  bool delivered;  // false when the post was refused
};
// The posts since Reset or ClearPostedMessages, in order, refused ones included: the latest
// kKeptRecords of them; the older ones are counted. Debugger output and copy-data keep the same
// number of their latest records.
inline constexpr size_t kKeptRecords = 16384;
std::vector<PostedMessage> PostedMessages();
uint64_t DroppedPostedMessages();
void ClearPostedMessages();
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

// --- Shared memory ---------------------------------------------------------------------
// The descriptor (SDDL) that the live mapping of that name was created with; empty when there
// is none. The sim checks a descriptor's form and keeps it, but checks no access against it.
std::u16string MappingDescriptor(std::u16string_view name);
// Views mapped and not yet unmapped.
size_t LiveViews();

// --- COM ---------------------------------------------------------------------------------
// Objects handed out as COM interfaces (WMI, the firewall) and not yet released. Reset frees
// them; a Release of an object that is not live stops the process.
size_t LiveComObjects();
// The calling thread leaves COM, as the CoUninitialize that balances its CoInitialize calls does,
// or as a thread that ends and whose id a later thread is given: its next CoInitialize answers
// S_OK with a new apartment. WMI proxies made in the old one are disconnected: a call answers
// RPC_E_DISCONNECTED, and a release stops the process, as that apartment's memory is gone.
void EndApartment();

// --- WMI ---------------------------------------------------------------------------------
// After Reset the namespaces root\SecurityCenter and root\SecurityCenter2 exist with their
// classes AntiVirusProduct and FirewallProduct and no objects, as on a Windows 7 workstation
// without a security product. A namespace and its classes and properties are found in any case.
// A query is "SELECT * FROM <class>" in WQL and yields the class's objects in the order they
// were added; each object it yields is a snapshot of the object at the time of the query. A
// class the namespace lacks fails as on Windows: the query succeeds and every Next answers
// WBEM_E_INVALID_CLASS. A connection and its enumerators belong to the thread that made them:
// calls from another thread answer RPC_E_WRONG_THREAD, a release from another stops the process.
// A property's value: VT_NULL, VT_BSTR, VT_BOOL or VT_I4.
using WmiValue = std::variant<std::monostate, std::u16string, bool, int32_t>;
struct WmiProperty {
  std::u16string name;
  WmiValue value;
};
using WmiObject = std::vector<WmiProperty>;
void AddWmiNamespace(std::u16string_view name);
// ConnectServer then fails with WBEM_E_INVALID_NAMESPACE; connections made before keep
// working.
void RemoveWmiNamespace(std::u16string_view name);
// Adds the class too when the namespace lacks it.
void AddWmiObject(std::u16string_view nameSpace, std::u16string_view className, WmiObject object);
// A class without objects (kept as it is when it exists), and a class gone from the namespace.
void AddWmiClass(std::u16string_view nameSpace, std::u16string_view className);
void RemoveWmiClass(std::u16string_view nameSpace, std::u16string_view className);
// The classes of a Security Center that Reset makes, added again to both namespaces.
void AddSecurityCenterClasses();
// Empties the namespace of its classes (made when missing); connections to it see it empty, as
// they see what is added later.
void ClearWmiNamespace(std::u16string_view name);
struct WmiQuery {
  std::u16string nameSpace;
  std::u16string language;
  std::u16string query;
  int32_t flags;
};
// Every ExecQuery since Reset that reached a namespace, refused ones included.
std::vector<WmiQuery> WmiQueries();
// Called on the caller's thread by each ExecQuery before it acts, with the query's text; until
// the next Reset. A test may hold a query there.
void OnWmiQuery(std::function<void(std::u16string_view query)> hook);

// --- Windows Firewall --------------------------------------------------------------------
// FirewallEnabled of the current profile, a VARIANT_BOOL: VARIANT_TRUE after Reset, as a
// workstation comes.
void SetFirewallEnabled(int16_t value);

// --- Operating system --------------------------------------------------------------------
void SetOsVersion(const platform::OsVersionInfo& info);  // default: workstation 6.1.7601

// --- Registry ----------------------------------------------------------------------------
// HKEY_LOCAL_MACHINE, holding only its "SOFTWARE" key after Reset. Paths are below it, names
// separated by backslashes; keys and values are found by name in any case and keep the case
// they were made with. A key handle grants the rights it was opened with: a value is read with
// KEY_QUERY_VALUE and written with KEY_SET_VALUE, or the call fails with ERROR_ACCESS_DENIED.
struct RegistryValue {
  uint32_t type;
  std::vector<uint8_t> bytes;
};
// Stores a value, making the missing keys of the path.
void SetRegistryValue(std::u16string_view keyPath, std::u16string_view name, uint32_t type,
                      std::vector<uint8_t> bytes);
std::optional<RegistryValue> GetRegistryValue(std::u16string_view keyPath,
                                              std::u16string_view name);
bool RegistryKeyExists(std::u16string_view keyPath);
// The descriptor (SDDL) that RegCreateKeyEx made the key with; empty when it has the security it
// inherits (made without one, or by SetRegistryValue) or does not exist. The sim checks a
// descriptor's form and keeps it, but checks no access against it.
std::u16string RegistryKeyDescriptor(std::u16string_view keyPath);
// Removes a key with everything below it; its open handles then fail with ERROR_KEY_DELETED.
void DeleteRegistryKey(std::u16string_view keyPath);
// A REG_SZ value, and the removal of a value.
void SetRegistryString(std::u16string_view key, std::u16string_view name,
                       std::u16string_view value);
void DeleteRegistryValue(std::u16string_view key, std::u16string_view name);

// --- Services ----------------------------------------------------------------------------
// The service control manager's database "ServicesActive", services found by name in any
// case. After Reset it holds "wscsvc" (Security Center), running with automatic start, as a
// booted workstation has it. A service handle grants the rights it was opened with, as on
// Windows: querying the status needs SERVICE_QUERY_STATUS, the configuration
// SERVICE_QUERY_CONFIG, a change SERVICE_CHANGE_CONFIG, a start SERVICE_START.
enum class StartOutcome {
  kRuns,          // StartService succeeds and the service runs
  kFails,         // StartService fails with startError; the service stays stopped
  kStaysPending,  // StartService succeeds, the service stays start-pending
};
struct Service {
  uint32_t currentState = platform::kServiceStopped;
  uint32_t startType = platform::kServiceDemandStart;
  StartOutcome startOutcome = StartOutcome::kRuns;
  uint32_t startError = 0;
  std::u16string displayName;  // empty: the service's name
  std::u16string binaryPath = u"C:\\Windows\\System32\\svchost.exe -k LocalService";
};
// Installs a service or replaces what a service of that name holds.
void SetService(std::u16string_view name, const Service& service);
std::optional<Service> GetService(std::u16string_view name);
void RemoveService(std::u16string_view name);
// The calls on services since Reset, in order (OpenService, QueryServiceStatus,
// QueryServiceConfig, ChangeServiceConfig, StartService), failed ones included; the latest
// kKeptRecords of them. service is the name as installed, or as asked for when none is.
struct ServiceCall {
  Op op;
  std::u16string service;
  bool succeeded;
};
std::vector<ServiceCall> ServiceCalls();
// Called on the caller's thread by each StartService before it acts, with the service's name;
// until the next Reset. A test may hold a start there.
void OnServiceStart(std::function<void(std::u16string_view service)> hook);

}  // namespace sim
