#include "platform/Debug.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/SimState.h"

namespace {

struct Debugger {
  std::mutex mutex;
  bool present = false;
  std::vector<std::u16string> output;
};
Debugger& TheDebugger() {
  static Debugger debugger;
  return debugger;
}

}  // namespace

namespace sim {

void SetDebuggerPresent(bool present) {
  std::lock_guard lock(TheDebugger().mutex);
  TheDebugger().present = present;
}

std::vector<std::u16string> DebugOutput() {
  std::lock_guard lock(TheDebugger().mutex);
  return TheDebugger().output;
}

namespace detail {
void ResetDebug() {
  std::lock_guard lock(TheDebugger().mutex);
  TheDebugger().present = false;
  TheDebugger().output.clear();
}
}  // namespace detail

}  // namespace sim

namespace platform {

void OutputDebugString(const char16_t* text) {
  std::lock_guard lock(TheDebugger().mutex);
  TheDebugger().output.emplace_back(text ? text : u"");
}

bool IsDebuggerPresent() {
  std::lock_guard lock(TheDebugger().mutex);
  return TheDebugger().present;
}

}  // namespace platform
