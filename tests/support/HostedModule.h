// The module as a host runs it, from the host seam (natively the library image on the simulated
// Windows, under Windows QEN.dll itself). The calling thread is the host's: it gets a message
// queue, the module is handed its id, and every message is taken with its data block fetched by
// probe, then copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/Host.h"

// One message the module posted, with its data block (empty when it had none).
struct HostedRequest {
  uint32_t message = 0;
  uint32_t command = 0;
  std::vector<uint8_t> block;
  // The block as UTF-8, read as the UTF-16 text of a request, without its NUL.
  std::string Text() const;
};

class HostedModule {
 public:
  // Loads the module and hands it the calling thread, whose queue it posts to.
  HostedModule();
  ~HostedModule();
  HostedModule(const HostedModule&) = delete;
  HostedModule& operator=(const HostedModule&) = delete;

  bool Loaded() const { return module->Loaded(); }
  const std::string& LoadError() const { return module->LoadError(); }
  const host::ModuleApi& Api() const { return *module; }

  // The messages waiting, in order, each with its block fetched.
  std::vector<HostedRequest> TakeRequests();
  // The text of notification 1427, or "<none>" when the module has none.
  std::u16string ViolationInfo();

 private:
  // Loaded after the queue is started, so that nothing it posts is dropped.
  std::optional<host::Module> module;
};
