// The tests' own Windows service, installed by them with CreateServiceW. It runs until it is
// stopped, and at most two minutes, so that a test that dies cannot leave it running for good.
// Started with the argument "pending" it stays start-pending for a while and then stops by
// itself, as a service whose start hangs.
#include <cstring>

#include "tests/support/win32/Windows.h"

namespace {

constexpr DWORD kLongestRunMs = 120000;
constexpr DWORD kPendingMs = 1500;

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;
bool pendingStart = false;

void Report(DWORD state, DWORD accepted, DWORD waitHint) {
  static DWORD checkPoint = 0;
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = accepted;
  status.dwWin32ExitCode = NO_ERROR;
  status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : ++checkPoint;
  status.dwWaitHint = waitHint;
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING, 0, 5000);
    SetEvent(stopEvent);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  statusHandle = RegisterServiceCtrlHandlerExW(L"", Control, nullptr);
  if (!statusHandle) return;
  if (pendingStart) {
    Report(SERVICE_START_PENDING, 0, kPendingMs * 4);
    Sleep(kPendingMs);
  } else {
    Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0);
    WaitForSingleObject(stopEvent, kLongestRunMs);
  }
  Report(SERVICE_STOPPED, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  pendingStart = argc > 1 && std::strcmp(argv[1], "pending") == 0;
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  wchar_t name[] = L"";
  SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
