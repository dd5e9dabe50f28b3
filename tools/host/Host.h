// The host's side of the module, laid out as the platform seam is: this header, and one source
// per platform. Under Windows (win32/Host.cpp) the module is QEN.dll, loaded by LoadLibraryW with
// its seven exports found by name, and the host thread's queue is Windows' own; natively
// (sim/Host.cpp) it is the library image with the exports linked in, on the simulated Windows.
// qenhost, the tests and the benchmarks host the module through it; the product never does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "QEN.h"

namespace host {

// The seven exports as the host holds them.
struct ModuleApi {
  QEN_ReadRuleFn readRule;
  QEN_NotifyModuleFn notifyModule;
  QEN_GetModuleVersionFn getModuleVersion;
  QEN_TestRuleFn testRule;
  QEN_SetReciveThreadIDFn setReciveThreadId;
  QEN_GetModuleDataFn getModuleData;
  QEN_GetModuleDataFn getModuleDataFromFile;
};

// A thread message, as the module posts it.
struct Message {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// The module loaded as a host loads it, and unloaded when the object ends. Its exports are the
// ModuleApi it derives from; the path names QEN.dll under Windows and is not used natively.
class Module : public ModuleApi {
 public:
  explicit Module(std::u16string_view path = u"QEN.dll");
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The module is loaded and has all seven exports.
  bool Loaded() const { return loaded; }
  // Why not, as qenhost says it: the load's error code, the first export not found, or the
  // library image that did not load.
  const std::string& LoadError() const { return why; }

 private:
  void* library = nullptr;  // HMODULE under Windows
  bool loaded = false;
  std::string why;
};

// Gives the calling thread a message queue with nothing waiting in it: what an earlier module
// of this thread posted is dropped.
void StartQueue();
// The next message on the calling thread's queue, waiting at most timeoutMs.
bool TakeMessage(Message* message, uint32_t timeoutMs = 0);

}  // namespace host
