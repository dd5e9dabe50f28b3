// The machine a scenario sets: on Linux the simulated Windows (SimMachine.cpp); on Windows the
// machine qenhost runs on, which a scenario does not change (WindowsMachine.cpp).
#pragma once

#include <memory>
#include <string>

#include "tools/qenhost/Scenario.h"

namespace qenhost {

class Machine {
 public:
  virtual ~Machine() = default;
  // Why the line cannot mean anything on this machine (an operation it does not know); empty
  // when it can. Asked of every line before the session starts.
  virtual std::string Refuse(const MachineLine& line) const = 0;
  // Sets the line on the machine; empty once done, else why it was not applied.
  virtual std::string Apply(const MachineLine& line) = 0;
};

// The machine of this build's platform.
std::unique_ptr<Machine> MakeMachine();

}  // namespace qenhost
