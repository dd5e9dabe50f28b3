// The reference host client's session: drives the seven exports through the steps of its
// command line, collects every data block by probe then fetch, and prints each message decoded.
// The loaders (Windows: QEN.dll by LoadLibraryW; Linux: the core on the simulated Windows)
// supply the exports and the host thread's message queue.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "module/Exports.h"

namespace qenhost {

struct ModuleApi {
  ReadRuleFn readRule;
  NotifyModuleFn notifyModule;
  GetModuleVersionFn getModuleVersion;
  TestRuleFn testRule;
  SetReciveThreadIDFn setReciveThreadId;
  GetModuleDataFn getModuleData;
  GetModuleDataFn getModuleDataFromFile;
};

struct HostMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

struct HostPlatform {
  uint32_t threadId;                                             // the thread with the queue
  std::function<bool(HostMessage*)> takeMessage;                 // next waiting message, no wait
  std::function<std::u16string(const std::string&)> policyPath;  // a folder as the module sees it
};

// Runs the session; the process's exit code.
int RunSession(const ModuleApi& api, const HostPlatform& platform,
               const std::vector<std::string>& args, std::FILE* out);

std::string ToUtf8(std::u16string_view text);

}  // namespace qenhost
