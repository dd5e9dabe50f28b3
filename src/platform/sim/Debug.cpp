// Debugger output of the simulated Windows: every line and every thread name is kept for
// read-back, as a listener sees them with or without a debugger.
#include "platform/Debug.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/SimState.h"

namespace {

struct Debugger {
  std::mutex mutex;
  bool present = false;
  sim::detail::Records<std::u16string> output;
  sim::detail::Records<sim::ThreadName> threadNames;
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
  return TheDebugger().output.Copy();
}

std::vector<ThreadName> ThreadNamesRaised() {
  std::lock_guard lock(TheDebugger().mutex);
  return TheDebugger().threadNames.Copy();
}

namespace detail {
void ResetDebug() {
  std::lock_guard lock(TheDebugger().mutex);
  TheDebugger().present = false;
  TheDebugger().output.Clear();
  TheDebugger().threadNames.Clear();
}
}  // namespace detail

}  // namespace sim

namespace platform {

void OutputDebugString(const char16_t* text) {
  std::lock_guard lock(TheDebugger().mutex);
  TheDebugger().output.Add(text ? text : u"");
}

bool IsDebuggerPresent() {
  std::lock_guard lock(TheDebugger().mutex);
  return TheDebugger().present;
}

void RaiseThreadNameException(const char* ansiName, uint32_t threadId) {
  std::lock_guard lock(TheDebugger().mutex);
  TheDebugger().threadNames.Add(sim::ThreadName{threadId, ansiName ? ansiName : ""});
}

}  // namespace platform
