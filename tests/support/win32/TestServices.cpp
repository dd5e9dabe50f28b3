/*
 * Installs, stops, polls and deletes a service through the service control manager. Install begins
 * with Remove, then repeats the creation for as long as the old entry is still marked for
 * deletion. Opened closes its handles at the end of each call, which matters because Windows drops
 * a deleted service only after its last handle is closed.
 */
#include "tests/support/win32/TestServices.h"

namespace testservice {

namespace {

constexpr DWORD kErrorMarkedForDelete = 1072;
constexpr DWORD kPollMs = 50;
constexpr DWORD kStopTimeoutMs = 10000;
constexpr DWORD kDeleteTimeoutMs = 10000;

std::wstring ServiceProgram() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  // Cuts the path after its last backslash, so the service program must lie beside the running
  // test program.
  path.erase(path.find_last_of(L'\\') + 1);
  return path + L"qen_test_service.exe";
}

DWORD WaitForState(SC_HANDLE service, DWORD state, DWORD timeoutMs) {
  SERVICE_STATUS status{};
  // Only the sleeps are counted: a limit of 100 ms gives queries at 0, 50 and 100, and the last
  // state seen is returned even if it is the wrong one. Service states start at 1, so 0 can mean a
  // failed query.
  for (DWORD waited = 0;; waited += kPollMs) {
    if (!QueryServiceStatus(service, &status)) return 0;
    if (status.dwCurrentState == state || waited >= timeoutMs) return status.dwCurrentState;
    Sleep(kPollMs);
  }
}

}  // namespace

Opened::Opened(const std::wstring& name, DWORD access) {
  manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager) service = OpenServiceW(manager, name.c_str(), access);
}

Opened::~Opened() {
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
}

DWORD WaitForState(const std::wstring& name, DWORD state, DWORD timeoutMs) {
  Opened opened(name, SERVICE_QUERY_STATUS);
  return opened.service ? WaitForState(opened.service, state, timeoutMs) : 0;
}

void Remove(const std::wstring& name) {
  Opened opened(name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
  if (!opened.service) return;
  // A start-pending service takes no stop; the tests' one stops by itself.
  SERVICE_STATUS status{};
  // The result is ignored: a service that is already stopped refuses the control, and the wait
  // below then returns at once.
  ControlService(opened.service, SERVICE_CONTROL_STOP, &status);
  WaitForState(opened.service, SERVICE_STOPPED, kStopTimeoutMs);
  DeleteService(opened.service);
}

bool Install(const std::wstring& name, const std::wstring& displayName, DWORD startType,
             bool pendingStart) {
  Remove(name);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return false;
  // The quotes keep a program path with blanks in one piece.
  const std::wstring command =
      L"\"" + ServiceProgram() + L"\"" + (pendingStart ? L" pending" : L"");
  SC_HANDLE service = nullptr;
  // A service deleted while it ran goes only once it has stopped and its handles are closed.
  for (DWORD waited = 0; !service && waited <= kDeleteTimeoutMs; waited += kPollMs) {
    service = CreateServiceW(manager, name.c_str(), displayName.c_str(), SERVICE_ALL_ACCESS,
                             SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_IGNORE,
                             command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    // Other errors would not pass with time. The code is read before anything else can overwrite
    // it.
    if (!service && GetLastError() != kErrorMarkedForDelete) break;
    if (!service) Sleep(kPollMs);
  }
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // The handle is closed by now; its value only tells whether the creation succeeded.
  return service != nullptr;
}

}  // namespace testservice
