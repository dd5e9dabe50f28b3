// Installing and removing the tests' own service (TestService.cpp, beside the test programs)
// in the real service control manager, with bounded waits so that no test hangs on it.
#pragma once

#include <string>

#include "tests/support/win32/Windows.h"

namespace testservice {

// Installs the service program under the name, stopped, with the start type; a service left
// by an earlier run under that name is removed first. With pendingStart a start stays pending
// for about 1.5 s, then the service stops by itself. False when it could not be installed.
bool Install(const std::wstring& name, const std::wstring& displayName, DWORD startType,
             bool pendingStart);
// Stops the service if it runs and deletes it; nothing when there is none.
void Remove(const std::wstring& name);
// Waits at most timeoutMs for the service to reach the state; the last state seen (0 when it
// cannot be queried).
DWORD WaitForState(const std::wstring& name, DWORD state, DWORD timeoutMs);

// The service control manager and the service of that name opened with the access; each
// handle is null when it could not be opened, and both are closed when the object goes.
struct Opened {
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
  Opened(const std::wstring& name, DWORD access);
  ~Opened();
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
};

// Removes the service when it goes out of scope, whatever the test's outcome.
class Installed {
 public:
  explicit Installed(std::wstring name) : name(std::move(name)) {}
  ~Installed() { Remove(name); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

 private:
  std::wstring name;
};

}  // namespace testservice
