// A host that ends its process with QEN.dll still loaded while another of its threads keeps
// logging through an export (DllLogTest runs it). The exit must neither hang nor crash.
#include <windows.h>

#include "QEN.h"
#include "tools/host/Host.h"

namespace {

host::Module* dll;
HANDLE started;

// Before SetReciveThreadID every TestRule logs that the module is not initialised.
DWORD WINAPI KeepLogging(void*) {
  dll->testRule();
  SetEvent(started);
  for (;;) dll->testRule();
}

}  // namespace

int main() {
  // Never freed: ExitProcess runs no destructor, so the DLL sees a process exit.
  dll = new host::Module;
  started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!dll->Loaded() || !started) return 2;
  if (!CreateThread(nullptr, 0, KeepLogging, nullptr, 0, nullptr)) return 3;
  if (WaitForSingleObject(started, 10000) != WAIT_OBJECT_0) return 4;
  Sleep(20);  // the worker is in and out of the log's lock
  ExitProcess(0);
}
