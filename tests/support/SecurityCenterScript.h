// The machine's Security Center and Windows Firewall as a test scripts them, on either seam: on
// the sim its state and faults, on Windows the scripted classes of
// tools/host/win32/ScriptedSecurityCenter.h, registered in-process for CLSID_WbemLocator and
// CLSID_NetFwMgr while the script lives, so that the real win32 seam reads real VARIANTs and
// BSTRs through real COM.
//
// A new script is a machine with both namespaces present, each with the classes
// AntiVirusProduct and FirewallProduct and no objects, Windows Firewall on, and no failures
// armed. As on Windows, a query of a class a namespace lacks fails from its first Next with
// WBEM_E_INVALID_CLASS, and a connection or enumerator called from a thread other than the one
// that made it answers RPC_E_WRONG_THREAD. COM must be initialised on the test's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/host/SecurityCenterObjects.h"

namespace sctest {

class SecurityCenterScript {
 public:
  SecurityCenterScript();
  ~SecurityCenterScript();
  SecurityCenterScript(const SecurityCenterScript&) = delete;
  SecurityCenterScript& operator=(const SecurityCenterScript&) = delete;

  // Back to the new machine: both namespaces present with their empty classes, the firewall
  // on, no failures armed, no queries seen, no hook. Objects handed out stay what they are.
  void Clear();
  // Connecting it then fails with WBEM_E_INVALID_NAMESPACE.
  void RemoveNamespace(const std::u16string& nameSpace);
  // Its queries then fail from the first Next with WBEM_E_INVALID_CLASS.
  void RemoveClass(const std::u16string& nameSpace, const std::u16string& className);
  // An object of the class, after those added before.
  void Add(const std::u16string& nameSpace, const std::u16string& className, Object object);
  // After `passing` calls of the step that succeed, the next `times` fail with hr.
  void Fail(Step step, int32_t hr, uint32_t passing = 0, uint32_t times = 1);
  // FirewallEnabled of the current profile, a VARIANT_BOOL.
  void SetFirewallEnabled(int16_t value);
  // Called on the querying thread by each ExecQuery before it answers, with the query's text,
  // until the script is cleared or ends: a test may hold a cycle in the middle there.
  void OnQuery(std::function<void(std::u16string_view query)> hook);

  // The query texts run since the script began or was cleared, in order.
  std::vector<std::u16string> Queries() const;
  // Objects handed out (locators, connections, enumerators, objects, firewall interfaces)
  // that are not yet released.
  size_t LiveObjects() const;

  // Makes the script reachable from the calling thread, which has initialised COM, while the
  // result lives; it must be destroyed on that thread. On Windows the test classes are
  // registered in that thread's apartment too, as Windows' own are reachable from any; the
  // sim's machine is the process's already.
  class ThreadServer {
   public:
    virtual ~ThreadServer() = default;
  };
  std::unique_ptr<ThreadServer> ServeThisThread();

 private:
  struct Seam;  // sim/SecurityCenterScript.cpp, win32/SecurityCenterScript.cpp
  std::unique_ptr<Seam> seam;
};

}  // namespace sctest
