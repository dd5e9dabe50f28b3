// The machine of a scenario on Windows is the one qenhost.exe runs on, and a diagnostic tool
// does not change it: its services, registry and clock stay as they are, and those lines show
// as not applied. Security Center and Windows Firewall answers are another matter: the
// scripted classes registered in this process for CLSID_WbemLocator and CLSID_NetFwMgr answer
// QEN.dll's queries as the scenario says, and nothing outside the process sees them. From the
// first such line on, the module sees the scripted Security Center alone.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "common/text/TextConvert.h"
#include "platform/CodePage.h"
#include "tools/host/win32/ScriptedSecurityCenter.h"
#include "tools/qenhost/Machine.h"

namespace qenhost {

namespace {

// The operations of a "fail" line that the scripted classes can fail, by the names the sim
// gives them.
struct ScriptedStep {
  std::string_view name;
  sctest::Step step;
};
constexpr ScriptedStep kSteps[] = {{"CreateWbemLocator", sctest::Step::kCreateLocator},
                                   {"ConnectServer", sctest::Step::kConnect},
                                   {"ExecQuery", sctest::Step::kQuery},
                                   {"WbemNext", sctest::Step::kNext},
                                   {"WbemGet", sctest::Step::kGet},
                                   {"CreateNetFwMgr", sctest::Step::kCreateFirewallManager},
                                   {"GetLocalPolicy", sctest::Step::kLocalPolicy},
                                   {"GetCurrentProfile", sctest::Step::kCurrentProfile},
                                   {"GetFirewallEnabled", sctest::Step::kFirewallEnabled}};

constexpr char kLeftAlone[] = "qenhost.exe leaves this machine as it is";

// COM on the main thread for as long as the scripted classes are registered on it.
class ComOnThisThread {
 public:
  ComOnThisThread() : initialized(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComOnThisThread() {
    if (initialized) CoUninitialize();
  }
  ComOnThisThread(const ComOnThisThread&) = delete;
  ComOnThisThread& operator=(const ComOnThisThread&) = delete;

 private:
  bool initialized;
};

class WindowsMachine : public Machine {
 public:
  ~WindowsMachine() override { center.reset(); }

  std::string Refuse(const MachineLine&) const override { return {}; }

  std::string Apply(const MachineLine& line) override {
    return std::visit([this](const auto& l) { return Set(l); }, line);
  }

 private:
  ScriptedSecurityCenter& Center() {
    if (!center) {
      com.emplace();
      center.emplace([](const std::string& what) {
        std::fprintf(stderr, "qenhost: the scripted Security Center: %s\n", what.c_str());
      });
    }
    return *center;
  }

  std::string Set(const ObjectLine& l) {
    sctest::Object object = WideObject<sctest::Object, sctest::Value>(l);
    Center().Add(Wide(l.nameSpace), Wide(l.className), std::move(object));
    return {};
  }

  std::string Set(const NamespaceLine& l) {
    if (l.kind != NamespaceLine::kMissing)
      return "the scripted Security Center brings back no namespace";
    Center().RemoveNamespace(Wide(l.nameSpace));
    return {};
  }

  std::string Set(const FirewallLine& l) {
    Center().SetFirewallEnabled(l.on ? VARIANT_TRUE : VARIANT_FALSE);
    return {};
  }

  std::string Set(const FailLine& l) {
    if (l.op.empty()) {
      if (center) center->ClearFailures();
      return {};
    }
    for (const ScriptedStep& s : kSteps) {
      if (s.name == l.op) {
        Center().Fail(s.step, static_cast<HRESULT>(l.error), l.passing,
                      l.always ? UINT32_MAX : l.times);
        return {};
      }
    }
    return kLeftAlone;
  }

  std::string Set(const ClockLine&) { return "the clock of Windows is its own"; }
  std::string Set(const AdvanceLine&) { return "the clock of Windows is its own"; }
  std::string Set(const ServiceLine&) { return kLeftAlone; }
  std::string Set(const RegistryLine&) { return kLeftAlone; }
  std::string Set(const UserKeyLine&) { return kLeftAlone; }

  std::optional<ComOnThisThread> com;
  std::optional<ScriptedSecurityCenter> center;
};

}  // namespace

std::unique_ptr<Machine> MakeMachine() { return std::make_unique<WindowsMachine>(); }

}  // namespace qenhost
