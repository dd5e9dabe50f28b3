// The server-edition test in front of the exports. The version record is kept for the life of
// the library image: once filled it is not asked again; a failed query is tried again next time.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/Lock.h"
#include "platform/OsVersion.h"

class CServerEdition {
 public:
  bool IsServer();

 private:
  enum : int32_t { kNotAsked, kWorkstation, kServer };

  // The answer from a filled record, read without the lock: it never changes, and an export or
  // ExitInstance at process exit must not wait on a lock that a killed thread may hold.
  std::atomic<int32_t> answer{kNotAsked};
  corvalelib::Mutex lock;  // exports ask from any thread
  platform::OsVersionInfo record{};
};

// The test on the record of the loaded library image; false when none is loaded.
bool IsServerEdition();
void InstallServerEdition(CServerEdition* edition);
