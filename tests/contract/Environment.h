// What a contract test needs from the machine it runs on: a fresh platform and a folder of
// its own, named as Windows names folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace contract {

// A just-booted platform (the sim is reset; Windows is left as it is), its current directory
// on the scratch folder's drive, nothing seen of its debugger output yet.
void ResetPlatform();
// An empty folder for the calling test, with a trailing backslash.
std::u16string ScratchFolder();
// The process's current directory (SetCurrentDirectoryW).
void SetCurrentFolder(const std::u16string& folder);
// The names in a folder as the file system keeps them, without "." and "..".
std::vector<std::u16string> FolderEntries(const std::u16string& folder);
// Removes a folder with everything in it.
void RemoveFolder(const std::u16string& folder);

// What a listener without a debugger saw of OutputDebugStringW since ResetPlatform, one entry
// per report (a newer Windows may report a text twice: wide, then in the ANSI code page).
std::vector<std::u16string> DebugOutputSeen();

// A WMI namespace of the machine with a class of exactly one object and a class of none:
// Windows' root\cimv2 with Win32_OperatingSystem (Caption a string, Primary true, OSLanguage
// a 32-bit integer) and Win32_TapeDrive, which a machine without a tape drive leaves empty
// (Wine has no such class and answers as for an empty one). The sim is given the same.
struct WmiSample {
  std::u16string nameSpace;
  std::u16string oneObjectClass;
  std::u16string emptyClass;
};
WmiSample ProvideWmiSample();
// Whether a query of a class the namespace lacks fails from the enumerator's first Next with
// WBEM_E_INVALID_CLASS, as Windows' does with WBEM_FLAG_RETURN_IMMEDIATELY, and the sim's:
// Wine (8.0) answers S_OK and an empty enumeration.
bool MissingClassFailsOnNext();
// Whether a WMI connection refuses a call from another thread than its maker's with
// RPC_E_WRONG_THREAD, as Windows' proxies of an apartment do, and the sim's: Wine's WMI hands
// out its objects themselves, callable from any thread.
bool WmiConnectionsKeepToTheirThread();

// The names raised for a debugger (the exception 0x406D1388) since ResetPlatform, as a handler
// in the process sees them.
struct ThreadName {
  uint32_t threadId;
  std::string name;
};
std::vector<ThreadName> ThreadNamesSeen();

// Gives the calling thread a message queue, as PeekMessage does on Windows.
void CreateMessageQueue();
// Whether a queue refuses posts beyond Windows' default quota of 10,000 waiting messages:
// Windows and the sim do, Wine (8.0) takes any number.
bool QueueHasPostQuota();
// The error of a post to a thread that has ended: ERROR_INVALID_THREAD_ID on Windows and the
// sim, ERROR_INVALID_PARAMETER on Wine (8.0).
uint32_t EndedThreadPostError();
struct Message {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
// Takes the oldest thread message of the calling thread, waiting at most timeoutMs.
bool TakeMessage(Message* message, uint32_t timeoutMs);

// A top-level window with the title that answers WM_COPYDATA with `reply` and keeps what it
// receives; destroyed by DestroyTitledWindow.
platform::WindowHandle CreateTitledWindow(const std::u16string& title, intptr_t reply);
void DestroyTitledWindow(platform::WindowHandle window);
struct CopyData {
  uintptr_t identifier;
  std::string bytes;
};
std::vector<CopyData> CopyDataReceived(platform::WindowHandle window);

// The trustees of the named mapping's access list as SDDL names them ("SY BA IU"), in order.
std::u16string MappingTrustees(const std::u16string& name);

// The trustees of the access list of a descriptor in SDDL, in order, separated by spaces.
inline std::u16string TrusteesOf(std::u16string_view sddl) {
  std::u16string trustees;
  for (size_t close; (close = sddl.find(u')')) != std::u16string_view::npos;
       sddl.remove_prefix(close + 1)) {
    const std::u16string_view entry = sddl.substr(0, close);
    const size_t semicolon = entry.rfind(u';');
    if (semicolon == std::u16string_view::npos) continue;
    if (!trustees.empty()) trustees += u' ';
    trustees += entry.substr(semicolon + 1);
  }
  return trustees;
}
// The access list of a key below HKEY_LOCAL_MACHINE in SDDL ("D:P(A;OICI;KA;;;SY)..."), as
// RegGetKeySecurity gives it on Windows and as RegCreateKeyEx was given it on the sim.
std::u16string RegistryKeyDacl(const std::u16string& path);
// Removes a key below HKEY_LOCAL_MACHINE with everything below it; nothing if there is none.
void RemoveRegistryKey(const std::u16string& path);

// A service of the test's own, installed stopped with demand start (on Windows the tests'
// service program: it runs until it is stopped). With pendingStart its start stays pending,
// on Windows for about 1.5 s before the service stops by itself. False when it could not be
// installed.
bool InstallTestService(const std::u16string& name, const std::u16string& displayName,
                        bool pendingStart);
// Stops the service if it runs (waiting a bounded time) and removes it.
void RemoveTestService(const std::u16string& name);

// A command line that runs a program of the tests which ends after about `milliseconds` with
// `exitCode` (at most 255): a host shell on the sim, the tests' stand-in archiver on Windows.
std::u16string ChildCommandLine(uint32_t exitCode, uint32_t milliseconds);

// A string value under HKEY_LOCAL_MACHINE\<subKey>, with its key made if missing; removing the
// value also removes the key once it is empty.
void SetRegistryString(const std::u16string& subKey, const std::u16string& name,
                       const std::u16string& value);
void RemoveRegistryValue(const std::u16string& subKey, const std::u16string& name);

}  // namespace contract
