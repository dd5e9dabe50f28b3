/*
 * Caches a successful server-or-workstation answer in the installed object, so later calls skip
 * the lock and the version query.
 */
#include "module/ServerEdition.h"

namespace {
std::atomic<CServerEdition*> installed{nullptr};
}

bool CServerEdition::IsServer() {
  if (const int32_t known = answer.load(std::memory_order_acquire); known != kNotAsked)
    return known == kServer;
  corvalelib::Lock guard(lock);
  if (record.majorVersion == 0 && !platform::GetVersionEx(&record)) {
    // Zeroing majorVersion again makes the next call retry; answer stays kNotAsked.
    record = {};
    return false;
  }
  const bool server = record.productType == platform::kProductDomainController ||
                      record.productType == platform::kProductServer;
  answer.store(server ? kServer : kWorkstation, std::memory_order_release);
  return server;
}

bool IsServerEdition() {
  // A single load, so the null test and the call use the same pointer.
  CServerEdition* edition = installed.load();
  return edition && edition->IsServer();
}

void InstallServerEdition(CServerEdition* edition) { installed.store(edition); }
