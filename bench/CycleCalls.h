// What a TestRule cycle costs beside the work it cannot avoid: the WMI and firewall calls it
// makes (on the sample policy: both namespaces' product queries, each object's properties, the
// firewall checked twice, by detection and by the verdict), made directly on the seam, and the
// host's collection of the cycle's messages. Shared by the benchmark on the sim and the
// side-by-side run under Wine.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "QEN.h"
#include "platform/Automation.h"
#include "platform/Com.h"
#include "platform/ComPtr.h"
#include "platform/Firewall.h"
#include "platform/Wmi.h"
#include "tests/support/SecurityCenterScript.h"
#include "tools/host/Host.h"

namespace cyclebench {

// The sample Security Center (samples/security-center.txt): one product in root\SecurityCenter,
// two in root\SecurityCenter2, a firewall product, Windows Firewall off. On the sample policy
// every cycle finds the firewall violation anew.
inline void ScriptSampleSecurityCenter(sctest::SecurityCenterScript& script) {
  script.Add(sctest::kSecurityCenter, u"AntiVirusProduct",
             {{u"displayName", u"Northwind Endpoint Protection"},
              {u"productUptoDate", true},
              {u"onAccessScanningEnabled", false}});
  script.Add(sctest::kSecurityCenter2, u"AntiVirusProduct",
             {{u"displayName", u"Northwind Endpoint Protection"}, {u"productState", 0x41000}});
  script.Add(sctest::kSecurityCenter2, u"AntiVirusProduct",
             {{u"displayName", u"Contoso Antivirus"}, {u"productState", 0x60010}});
  script.Add(sctest::kSecurityCenter2, u"FirewallProduct",
             {{u"displayName", u"Contoso Firewall"}, {u"productState", 0x61010}});
  script.SetFirewallEnabled(0);
}

template <class Kind>
using Com = platform::ComPtr<Kind>;

// One query as the cycle runs it: every object fetched one at a time, the given properties
// read from each.
inline uint32_t Query(platform::WbemServices* services, const char16_t* query,
                      std::initializer_list<const char16_t*> properties) {
  if (!services) return 0;  // a namespace that was not connected, which the module skips
  platform::UniqueBstr language(platform::SysAllocString(u"WQL"));
  platform::UniqueBstr text(platform::SysAllocString(query));
  Com<platform::WbemEnumerator> enumerator;
  if (platform::ExecQuery(services, language.get(), text.get(),
                          platform::kWbemFlagForwardOnly | platform::kWbemFlagReturnImmediately,
                          enumerator.put()) < 0)
    return 0;
  uint32_t read = 0;
  for (;;) {
    Com<platform::WbemClassObject> object;
    uint32_t returned = 0;
    if (platform::Next(enumerator.get(), platform::kWbemInfinite, object.put(), &returned) < 0 ||
        returned == 0)
      break;
    for (const char16_t* name : properties) {
      platform::UniqueVariant value;
      read += platform::Get(object.get(), name, value.put()) >= 0;
    }
  }
  return read;
}

inline int16_t FirewallEnabled() {
  Com<platform::NetFwMgr> manager;
  Com<platform::NetFwPolicy> policy;
  Com<platform::NetFwProfile> profile;
  int16_t enabled = 0;
  if (platform::CreateNetFwMgr(manager.put()) >= 0 &&
      platform::GetLocalPolicy(manager.get(), policy.put()) >= 0 &&
      platform::GetCurrentProfile(policy.get(), profile.put()) >= 0)
    platform::GetFirewallEnabled(profile.get(), &enabled);
  return enabled;
}

// The cycle's calls on connections made once, as the module keeps its own.
class CycleCalls {
 public:
  bool Connect() {
    platform::CoInitialize();
    platform::UniqueBstr first(platform::SysAllocString(u"root\\SecurityCenter"));
    platform::UniqueBstr second(platform::SysAllocString(u"root\\SecurityCenter2"));
    if (platform::CreateWbemLocator(locator.put()) < 0) return false;
    // As the module, with the namespaces the machine has (Wine's WMI has no root\SecurityCenter).
    const bool one = platform::ConnectServer(locator.get(), first.get(), securityCenter.put()) >= 0;
    const bool two =
        platform::ConnectServer(locator.get(), second.get(), securityCenter2.put()) >= 0;
    return one || two;
  }
  // The properties read and the firewall's answers, so that nothing is optimised away.
  uint32_t Run() {
    uint32_t read = Query(securityCenter.get(), u"SELECT * FROM AntiVirusProduct",
                          {u"DisplayName", u"ProductUptoDate", u"OnAccessScanningEnabled"});
    read += Query(securityCenter2.get(), u"SELECT * FROM AntiVirusProduct",
                  {u"DisplayName", u"ProductState"});
    for (int check = 0; check < 2; ++check) {  // detection, then the verdict
      read += FirewallEnabled();
      read += Query(securityCenter.get(), u"SELECT * FROM FirewallProduct",
                    {u"displayName", u"enabled"});
      read += Query(securityCenter2.get(), u"SELECT * FROM FirewallProduct",
                    {u"displayName", u"ProductState"});
    }
    return read;
  }

 private:
  Com<platform::WbemLocator> locator;
  Com<platform::WbemServices> securityCenter, securityCenter2;
};

// Every message waiting, each block probed and fetched.
inline void Collect(const host::ModuleApi& api) {
  host::Message message;
  unsigned char block[4096];
  while (host::TakeMessage(&message)) {
    const uint32_t number = QEN_MessageNumber(message.wParam);
    if (QEN_MessageMedia(message.lParam) == QEN_MEDIA_NONE) continue;
    uint32_t length = 0;
    if (api.getModuleData(number, nullptr, 0, nullptr) >= 0)
      api.getModuleData(number, block, sizeof(block), &length);
  }
}

}  // namespace cyclebench
