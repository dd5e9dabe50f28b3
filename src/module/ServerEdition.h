// The server-edition test in front of the exports. The version record is kept for the life of
// the library image: once filled it is not asked again; a failed query is tried again next time.
#pragma once

#include "common/Lock.h"
#include "platform/OsVersion.h"

class CServerEdition {
 public:
  bool IsServer();

 private:
  corvalelib::Mutex lock;  // exports ask from any thread
  platform::OsVersionInfo record{};
};

// The test on the record of the loaded library image; false when none is loaded.
bool IsServerEdition();
void InstallServerEdition(CServerEdition* edition);
