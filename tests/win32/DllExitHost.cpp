// A host that ends its process with QEN.dll still loaded while another of its threads keeps
// calling into the module (DllLogTest runs it). The exit must neither hang nor crash.
#include "QEN.h"
#include "platform/win32/Win32.h"
#include "tools/qenhost/QenLibrary.h"

namespace {

DWORD WINAPI KeepLogging(void* parameter) {
  auto* dll = static_cast<qenhost::QenLibrary*>(parameter);
  for (;;) dll->notifyModule(CORVALE_NOTIFY_SET_MODULE_ID, QEN_MAX_MODULE_ID + 1, 0);
}

}  // namespace

int main() {
  // Never freed: ExitProcess runs no destructor, so the DLL sees a process exit.
  static qenhost::QenLibrary dll;
  if (!dll.Loaded()) return 2;
  dll.setReciveThreadId(GetCurrentThreadId());
  HANDLE worker = CreateThread(nullptr, 0, KeepLogging, &dll, 0, nullptr);
  if (!worker) return 3;
  Sleep(200);  // the worker is in and out of the log's lock by now
  ExitProcess(0);
}
