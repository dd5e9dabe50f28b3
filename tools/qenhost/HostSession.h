// The reference host client's session: drives the seven exports through the steps of its
// command line, collects every data block by probe then fetch, and prints each message decoded.
// The loaders (Windows: QEN.dll by LoadLibraryW; Linux: the core on the simulated Windows)
// supply the exports and the host thread's message queue.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QEN.h"

namespace qenhost {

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

// The regular files of a policy folder in the order the host hands them to ReadRule; false,
// with the reason printed, when the folder cannot be listed.
bool ListPolicyFolder(const std::string& folder, std::vector<std::filesystem::path>* files,
                      std::FILE* out);

}  // namespace qenhost
