/*
 * Backs the contract tests' environment with the real Windows API, on Windows or Wine. Debugger
 * output and thread names are recorded by exception handlers that run on whichever thread raises
 * the exception, so both records share one mutex. ResetPlatform installs the handlers on its first
 * call and empties the records on every call, so it has to run before anything is to be seen.
 * Windows, registry entries and services stay until the matching removal function is called. Where
 * Wine behaves differently, a check for it picks the answer the tests go by.
 */
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Handle.h"
#include "platform/Registry.h"
#include "tests/support/win32/Windows.h"
#include "tools/host/win32/ThreadQueue.h"
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include "tests/contract/Environment.h"
#include "tests/support/TempRoot.h"
#include "tests/support/win32/TestServices.h"

namespace contract {

namespace {

// Without a debugger, OutputDebugString raises these exceptions and handles them itself; a
// vectored handler sees them first, as a listener in the process.
constexpr DWORD kDebugPrint = 0x40010006;      // DBG_PRINTEXCEPTION_C: length, ANSI text
constexpr DWORD kDebugPrintWide = 0x4001000A;  // DBG_PRINTEXCEPTION_WIDE_C: length, wide text

// Guards both records, the debugger output and the thread names.
std::mutex seenLock;
std::vector<std::u16string> seen;

// Only listens: every path lets the search go on, so that OutputDebugString's own handler still
// gets the exception.
LONG CALLBACK SeeDebugOutput(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  // Every exception in the process comes by here. Both kinds wanted carry the text's address as
  // their second parameter, so records without one are passed on before it is read.
  if (record->NumberParameters < 2 || !record->ExceptionInformation[1])
    return EXCEPTION_CONTINUE_SEARCH;
  std::u16string text;
  if (record->ExceptionCode == kDebugPrintWide) {
    text = reinterpret_cast<const char16_t*>(record->ExceptionInformation[1]);
  } else if (record->ExceptionCode == kDebugPrint) {
    const char* ansi = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    wchar_t wide[1024];
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 1024);
    // The count includes the NUL, because -1 asks for the whole terminated string: "abc" gives 4
    // and three characters are kept. A failed conversion gives 0 and leaves the text empty.
    if (n > 0) text.assign(wide, wide + n - 1);
  } else {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // Taken only once the text is ready, so the conversion does not hold up other threads.
  std::lock_guard lock(seenLock);
  seen.push_back(text);
  return EXCEPTION_CONTINUE_SEARCH;
}

constexpr DWORD kThreadNameException = 0x406D1388;

std::vector<ThreadName> names;  // under seenLock

// Sees the naming exception before the seam's own handler, which is last in line.
LONG CALLBACK SeeThreadNames(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  // The code alone is not enough: the record must also have four parameters, the first being
  // 0x1000. The second is then the name's address and the third the thread's id.
  if (record->ExceptionCode == kThreadNameException && record->NumberParameters == 4 &&
      record->ExceptionInformation[0] == 0x1000) {
    std::lock_guard lock(seenLock);
    names.push_back(ThreadName{static_cast<uint32_t>(record->ExceptionInformation[2]),
                               reinterpret_cast<const char*>(record->ExceptionInformation[1])});
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

std::wstring TempFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return temp;
}

}  // namespace

void ResetPlatform() {
  // Function statics, so each handler is added once however many tests call this; added twice, it
  // would record everything twice. The 1 puts it at the front of the handlers.
  static PVOID handler = AddVectoredExceptionHandler(1, SeeDebugOutput);
  static PVOID namesHandler = AddVectoredExceptionHandler(1, SeeThreadNames);
  (void)handler;
  (void)namesHandler;
  {
    // A thread may be raising one of these exceptions at this moment, so the records are emptied
    // under the lock.
    std::lock_guard lock(seenLock);
    seen.clear();
    names.clear();
  }
  // Undoes a test's change of the current folder. Windows also keeps the current folder open, so a
  // scratch folder could not be removed while it was the current one.
  SetCurrentDirectoryW(TempFolder().c_str());
}

// Hands out a copy made under the lock, so the caller can read it while the handlers go on
// recording.
std::vector<std::u16string> DebugOutputSeen() {
  std::lock_guard lock(seenLock);
  return seen;
}

std::vector<ThreadName> ThreadNamesSeen() {
  std::lock_guard lock(seenLock);
  return names;
}

namespace {
void RemoveTree(const std::wstring& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
}  // namespace

std::u16string ScratchFolder() {
  // A new name each time: a folder removed while a program that just ended still held it can
  // linger a moment, and one of the same name cannot be made until it is gone.
  static std::optional<TempRoot> root;
  // The holder is static, so the returned path outlives this call. Each call lets go of the
  // previous folder, and a test should therefore use only the latest path.
  root.reset();
  root.emplace("contract");
  return root->Path().u16string() + u"\\";
}

void SetCurrentFolder(const std::u16string& folder) {
  SetCurrentDirectoryW(testwin::W(folder.c_str()));
}

std::vector<std::u16string> FolderEntries(const std::u16string& folder) {
  std::vector<std::u16string> names;
  std::error_code ignored;
  const std::wstring path(folder.begin(), folder.end());
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
    names.push_back(entry.path().filename().u16string());
  return names;
}

void RemoveFolder(const std::u16string& folder) {
  RemoveTree(std::wstring(folder.begin(), folder.end()));
}

// WMI is already there, so nothing is set up; only names are returned. The tests rely on the
// machine having one Win32_OperatingSystem object and no tape drive.
WmiSample ProvideWmiSample() {
  return WmiSample{u"root\\cimv2", u"Win32_OperatingSystem", u"Win32_TapeDrive"};
}

void CreateMessageQueue() { host::win32::CreateThreadQueue(); }

namespace {
// Wine tells itself by an export of its ntdll that Windows does not have.
bool OnWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
}  // namespace

bool QueueHasPostQuota() { return !OnWine(); }
bool MissingClassFailsOnNext() { return !OnWine(); }
bool WmiConnectionsKeepToTheirThread() { return !OnWine(); }

uint32_t EndedThreadPostError() {
  return OnWine() ? ERROR_INVALID_PARAMETER : ERROR_INVALID_THREAD_ID;
}

bool TakeMessage(Message* message, uint32_t timeoutMs) {
  MSG msg;
  if (!host::win32::TakeThreadMessage(&msg, timeoutMs)) return false;
  *message = Message{msg.message, msg.wParam, msg.lParam};
  return true;
}

namespace {

// Belongs to one window and is reached through its GWLP_USERDATA: CreateTitledWindow allocates it
// and DestroyTitledWindow deletes it. The reply is what the window answers to each WM_COPYDATA.
struct WindowState {
  intptr_t reply;
  std::vector<CopyData> received;
};

LRESULT CALLBACK ContractWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for the messages that arrive while CreateWindowExW is still running, since the state is
  // attached only afterwards. Those go to the default handling.
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_COPYDATA && state) {
    const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The sender's data is valid only while the message is handled, so the bytes are copied now.
    // They are taken by length, which keeps any NUL among them.
    state->received.push_back(CopyData{
        record->dwData, std::string(static_cast<const char*>(record->lpData), record->cbData)});
    return state->reply;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

platform::WindowHandle CreateTitledWindow(const std::u16string& title, intptr_t reply) {
  // Registers the class on the first call only; a second registration under the same name would
  // fail.
  static const ATOM kClass = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ContractWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QenContractWindow";
    return RegisterClassW(&wc);
  }();
  (void)kClass;
  // Without WS_VISIBLE the window is never shown, but it can be found by its title. Messages from
  // other threads are handled on the thread that calls this, so that thread has to process its
  // messages for a sender to get the reply.
  HWND window = CreateWindowExW(0, L"QenContractWindow", testwin::W(title.c_str()), 0, 0, 0, 10, 10,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new WindowState{reply, {}}));
  return testwin::FromWin(window);
}

// Call it on the thread that created the window, as DestroyWindow refuses any other. The window
// must come from CreateTitledWindow, whose state is deleted here.
void DestroyTitledWindow(platform::WindowHandle window) {
  HWND hwnd = testwin::ToWin(window);
  delete reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  DestroyWindow(hwnd);
}

// Needs a window made by CreateTitledWindow and not yet destroyed, since its state is used without
// a check. The caller gets a copy of the list.
std::vector<CopyData> CopyDataReceived(platform::WindowHandle window) {
  return reinterpret_cast<WindowState*>(GetWindowLongPtrW(testwin::ToWin(window), GWLP_USERDATA))
      ->received;
}

namespace {
// Owns what the security calls allocate.
struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
using UniqueLocal = std::unique_ptr<void, LocalFreer>;
}  // namespace

// A failure comes back as text in brackets, so that a failed comparison shows which step went
// wrong. READ_CONTROL is all the access that reading the DACL takes.
std::u16string MappingTrustees(const std::u16string& name) {
  const platform::UniqueMapping mapping(testwin::FromWin<platform::MappingHandle>(
      OpenFileMappingW(READ_CONTROL, FALSE, testwin::W(name.c_str()))));
  if (!mapping) return u"(not opened)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(testwin::ToWin(mapping.get()), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                      nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return u"(no descriptor)";
  // GetSecurityInfo allocates the descriptor and leaves it to the caller to free with LocalFree.
  // Owning it from here covers the early return below as well.
  const UniqueLocal ownedDescriptor(descriptor);
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
    return u"(no descriptor)";
  const UniqueLocal ownedText(text);
  // On Windows wchar_t is 16 bits wide like char16_t, so the text can be read in place.
  return TrusteesOf(reinterpret_cast<const char16_t*>(text));
}

namespace {
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
}  // namespace

std::u16string RegistryKeyDacl(const std::u16string& path) {
  platform::UniqueRegKey key;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(path).c_str(), 0, READ_CONTROL, &opened) !=
      ERROR_SUCCESS)
    return u"(not opened)";
  // Owned from here on, so each return below closes the key.
  key.reset(testwin::FromWin(opened));
  DWORD size = 0;
  // With no buffer and a size of 0 this call is meant to fail, and in doing so it reports the size
  // needed. Any other result means there is no descriptor to read.
  if (RegGetKeySecurity(opened, DACL_SECURITY_INFORMATION, nullptr, &size) !=
      ERROR_INSUFFICIENT_BUFFER)
    return u"(no descriptor)";
  std::vector<uint8_t> descriptor(size);
  if (RegGetKeySecurity(opened, DACL_SECURITY_INFORMATION, descriptor.data(), &size) !=
      ERROR_SUCCESS)
    return u"(no descriptor)";
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
    return u"(no descriptor)";
  // Only the text needs LocalFree here; the descriptor lives in the vector.
  const UniqueLocal ownedText(text);
  return reinterpret_cast<const char16_t*>(text);
}

void RemoveRegistryKey(const std::u16string& path) {
  // RegDeleteKeyW refuses a key that still has subkeys, so the contents go first. The results are
  // ignored, and a key that does not exist is no error.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, Wide(path).c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, Wide(path).c_str());
}

bool InstallTestService(const std::u16string& name, const std::u16string& displayName,
                        bool pendingStart) {
  return testservice::Install(Wide(name), Wide(displayName), SERVICE_DEMAND_START, pendingStart);
}

void RemoveTestService(const std::u16string& name) { testservice::Remove(Wide(name)); }

std::u16string ChildCommandLine(uint32_t exitCode, uint32_t milliseconds) {
  // The child gets its exit code and delay through this process's environment, which it inherits
  // when started. Start it before the next call, which overwrites both values.
  SetEnvironmentVariableW(L"QEN_STUB_EXIT", std::to_wstring(exitCode).c_str());
  SetEnvironmentVariableW(L"QEN_STUB_SLEEP_MS", std::to_wstring(milliseconds).c_str());
  // A null value removes the variable, so that a setting left by an earlier test does not reach
  // the child.
  SetEnvironmentVariableW(L"QEN_STUB_RECORD", nullptr);
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self, n);
  folder.erase(folder.find_last_of(L'\\') + 1);
  const std::wstring line = L"\"" + folder + L"7z.exe\" child";
  return std::u16string(line.begin(), line.end());
}

void SetRegistryString(const std::u16string& subKey, const std::u16string& name,
                       const std::u16string& value) {
  HKEY created;
  // Opens the key if it exists and creates it otherwise. On failure nothing is written and the
  // caller is not told.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, testwin::W(subKey.c_str()), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &created, nullptr) != ERROR_SUCCESS)
    return;
  const platform::UniqueRegKey key(testwin::FromWin(created));
  // The size is in bytes and includes the NUL, as REG_SZ requires: "ab" takes (2 + 1) * 2 = 6.
  RegSetValueExW(created, testwin::W(name.c_str()), 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

void RemoveRegistryValue(const std::u16string& subKey, const std::u16string& name) {
  HKEY opened;
  // Asks for query access besides set access because the key's contents are counted after the
  // value is deleted.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, testwin::W(subKey.c_str()), 0,
                    KEY_SET_VALUE | KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
    return;
  platform::UniqueRegKey key(testwin::FromWin(opened));
  RegDeleteValueW(opened, testwin::W(name.c_str()));
  // Both start at 0 and are filled in after the deletion, so they count only what is left in the
  // key.
  DWORD values = 0;
  DWORD subKeys = 0;
  RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                   nullptr, nullptr, nullptr);
  // Closed before the key is deleted, because Windows keeps a deleted key until its last handle is
  // closed.
  key.reset();
  // Removes the key once it is empty, so that one made by SetRegistryString leaves no trace. A key
  // with other values or subkeys stays.
  if (values == 0 && subKeys == 0) RegDeleteKeyW(HKEY_LOCAL_MACHINE, testwin::W(subKey.c_str()));
}

}  // namespace contract
