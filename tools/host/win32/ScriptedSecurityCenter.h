// Scripted classes for CLSID_WbemLocator and CLSID_NetFwMgr, registered in-process with
// CoRegisterClassObject while a ScriptedSecurityCenter lives: CoCreateInstance on the thread
// that made it (QEN.dll's too) then gets a locator whose namespaces hold scripted
// AntiVirusProduct and FirewallProduct objects, and a firewall manager whose current profile
// says what the script set: the tests' Security Center on Windows, and the one of qenhost.exe's
// scenarios, which changes nothing outside its process. Each call can be made to fail, and
// every object handed out is counted until its last Release, so that a test sees a leaked
// reference.
//
// Starts as a machine with root\SecurityCenter and root\SecurityCenter2 present, each with
// the classes AntiVirusProduct and FirewallProduct and no objects, and Windows Firewall on. A
// query of a class a namespace lacks fails from its first Next (WBEM_E_INVALID_CLASS); a
// connection or an enumerator answers RPC_E_WRONG_THREAD to a call from another thread than its
// maker's and reports a fault when released from one, as Windows' proxies belong to their
// apartment. The thread must have called CoInitialize.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ComPtr.h"
#include "tools/host/SecurityCenterObjects.h"

struct IClassFactory;

class ScriptedSecurityCenter {
 public:
  // What breaks COM's rules (a release from another apartment, a registration refused) goes to
  // onFault, on the thread where it happens: a test fails, qenhost says so.
  using FaultHandler = std::function<void(const std::string& what)>;
  explicit ScriptedSecurityCenter(FaultHandler onFault);
  ~ScriptedSecurityCenter();
  ScriptedSecurityCenter(const ScriptedSecurityCenter&) = delete;
  ScriptedSecurityCenter& operator=(const ScriptedSecurityCenter&) = delete;

  // Back to the start: both namespaces present and empty, the firewall on, no failures armed,
  // no queries seen. Objects handed out stay alive and counted.
  void Clear();
  void RemoveNamespace(const std::u16string& nameSpace);
  void RemoveClass(const std::u16string& nameSpace, const std::u16string& className);
  void Add(const std::u16string& nameSpace, const std::u16string& className, sctest::Object object);
  // After `passing` calls of the step succeed, the next `times` fail with hr.
  void Fail(sctest::Step step, HRESULT hr, uint32_t passing = 0, uint32_t times = 1);
  // No failure armed any more; the rest stays.
  void ClearFailures();
  void SetFirewallEnabled(VARIANT_BOOL value);
  // Called by each ExecQuery before it answers, until Clear.
  void OnQuery(std::function<void(std::u16string_view query)> hook);

  std::vector<std::u16string> Queries() const;
  size_t LiveObjects() const;

  // The test classes registered in the calling thread's apartment until it is destroyed, on
  // that thread; the script registers them so on the thread that makes it.
  class ThreadRegistration {
   public:
    ThreadRegistration(IClassFactory* locatorClass, IClassFactory* firewallClass,
                       const FaultHandler& onFault);
    ThreadRegistration(ThreadRegistration&& other) noexcept;
    ThreadRegistration& operator=(ThreadRegistration&&) = delete;
    ~ThreadRegistration();

   private:
    DWORD locatorCookie = 0;
    DWORD firewallCookie = 0;
  };
  ThreadRegistration RegisterOnThisThread();

  struct State;

 private:
  std::shared_ptr<State> state;
  platform::ComPtr<IClassFactory> locatorClass;
  platform::ComPtr<IClassFactory> firewallClass;
  std::optional<ThreadRegistration> registration;
};
