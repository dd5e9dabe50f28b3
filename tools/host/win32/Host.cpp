// The module under Windows: QEN.dll, loaded as a host loads it.
#include "tools/host/Host.h"

#include "tools/host/win32/ThreadQueue.h"

namespace host {

namespace {

// Keeps the first name that is not found in *missing.
template <class Fn>
void Resolve(HMODULE dll, const char* name, Fn* fn, const char** missing) {
  *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  if (!*fn && !*missing) *missing = name;
}

}  // namespace

// ModuleApi{} nulls the seven pointers, so they stay null when the load fails.
Module::Module(std::u16string_view path) : ModuleApi{} {
  const std::wstring name(path.begin(), path.end());
  HMODULE dll = LoadLibraryW(name.c_str());
  if (!dll) {
    why = "cannot load QEN.dll: error " + std::to_string(GetLastError());
    return;
  }
  // Stored before the exports are checked, so the destructor frees the DLL even when one is
  // missing and loaded stays false.
  library = dll;
  const char* missing = nullptr;
  // Each lookup runs even after one has failed, and their order decides the name reported: with
  // NotifyModule and TestRule both absent, missing ends as NotifyModule.
  Resolve(dll, "ReadRule", &readRule, &missing);
  Resolve(dll, "NotifyModule", &notifyModule, &missing);
  Resolve(dll, "GetModuleVersion", &getModuleVersion, &missing);
  Resolve(dll, "TestRule", &testRule, &missing);
  Resolve(dll, "SetReciveThreadID", &setReciveThreadId, &missing);
  Resolve(dll, "GetModuleData", &getModuleData, &missing);
  Resolve(dll, "GetModuleDataFromFile", &getModuleDataFromFile, &missing);
  if (missing)
    why = std::string("QEN.dll has no export ") + missing;
  else
    loaded = true;
}

Module::~Module() {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

void StartQueue() {
  win32::CreateThreadQueue();
  win32::DropThreadMessages();
}

bool TakeMessage(Message* message, uint32_t timeoutMs) {
  MSG msg{};
  // On failure *message is left as the caller had it.
  if (!win32::TakeThreadMessage(&msg, timeoutMs)) return false;
  *message = Message{msg.message, msg.wParam, msg.lParam};
  return true;
}

}  // namespace host
