#include "module/ServerEdition.h"

#include <atomic>

namespace {
std::atomic<CServerEdition*> installed{nullptr};
}

bool CServerEdition::IsServer() {
  corvalelib::Lock guard(lock);
  if (record.majorVersion == 0 && !platform::GetVersionEx(&record)) {
    record = {};
    return false;
  }
  return record.productType == platform::kProductDomainController ||
         record.productType == platform::kProductServer;
}

bool IsServerEdition() {
  CServerEdition* edition = installed.load();
  return edition && edition->IsServer();
}

void InstallServerEdition(CServerEdition* edition) { installed.store(edition); }
