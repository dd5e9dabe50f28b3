// The module as a host runs it: natively the library image with its seven exports linked in, on
// the simulated Windows; under Windows QEN.dll itself, loaded by LoadLibraryW. The calling thread
// is the host's: it gets a message queue, the module is handed its id, and every message is
// taken with its data block fetched by probe, then copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/qenhost/HostSession.h"

// One message the module posted, with its data block (empty when it had none).
struct HostedRequest {
  uint32_t message = 0;
  uint32_t command = 0;
  std::vector<uint8_t> block;
  // The block as UTF-8, read as the UTF-16 text of a request, without its NUL.
  std::string Text() const;
};

namespace coretest {
// The seam's part, one file per platform (HostedModulesim.cpp, HostedModulewin32.cpp).
// Loads the module; false when it does not load, with the reason in *why.
bool LoadModule(qenhost::ModuleApi* api, std::string* why);
void UnloadModule();
// Gives the calling thread a message queue, empty.
void StartHostQueue();
// The next message waiting on the calling thread's queue, without waiting.
bool TakeHostMessage(qenhost::HostMessage* message);
}  // namespace coretest

class HostedModule {
 public:
  // Loads the module and hands it the calling thread, whose queue it posts to.
  HostedModule();
  ~HostedModule();
  HostedModule(const HostedModule&) = delete;
  HostedModule& operator=(const HostedModule&) = delete;

  bool Loaded() const { return loaded; }
  const std::string& LoadError() const { return why; }
  const qenhost::ModuleApi& Api() const { return api; }

  // The messages waiting, in order, each with its block fetched.
  std::vector<HostedRequest> TakeRequests();
  // The text of notification 1427, or "<none>" when the module has none.
  std::u16string ViolationInfo();

 private:
  qenhost::ModuleApi api{};
  bool loaded = false;
  std::string why;
};
