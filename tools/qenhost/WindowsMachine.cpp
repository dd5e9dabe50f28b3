// The machine of a scenario on Windows is the one qenhost.exe runs on: a diagnostic tool does
// not change its Security Center, services, registry or clock, so every line is shown as not
// applied and the steps run against what the machine really holds.
#include "tools/qenhost/Machine.h"

namespace qenhost {

namespace {

class WindowsMachine : public Machine {
 public:
  std::string Refuse(const MachineLine&) const override { return {}; }
  std::string Apply(const MachineLine& line) override {
    if (std::holds_alternative<AdvanceLine>(line) || std::holds_alternative<ClockLine>(line))
      return "the clock of Windows is its own";
    return "qenhost.exe leaves this machine as it is";
  }
};

}  // namespace

std::unique_ptr<Machine> MakeMachine() { return std::make_unique<WindowsMachine>(); }

}  // namespace qenhost
