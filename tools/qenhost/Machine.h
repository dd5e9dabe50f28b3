// The machine a scenario sets: on Linux the simulated Windows (SimMachine.cpp); on Windows the
// machine qenhost runs on, which a scenario does not change (WindowsMachine.cpp).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "common/text/TextConvert.h"
#include "platform/CodePage.h"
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

// A scenario's UTF-8 text as the machines take it.
inline std::u16string Wide(const std::string& utf8) {
  return corvalelib::CodePageToWide(platform::kCodePageUtf8, utf8);
}

// An object line's properties as a stand-in's Security Center object: a list of {name, value}
// with a value of the same kinds as PropertyValue, texts wide.
template <class Object, class Value>
Object WideObject(const ObjectLine& line) {
  Object object;
  for (const Property& p : line.properties) {
    Value value;
    if (const auto* text = std::get_if<std::string>(&p.value)) {
      value = Wide(*text);
    } else if (const auto* flag = std::get_if<bool>(&p.value)) {
      value = *flag;
    } else if (const auto* number = std::get_if<int32_t>(&p.value)) {
      value = *number;
    }
    object.push_back({Wide(p.name), std::move(value)});
  }
  return object;
}

// The machine of this build's platform.
std::unique_ptr<Machine> MakeMachine();

}  // namespace qenhost
