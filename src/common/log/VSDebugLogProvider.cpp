/*
 * Sends each log line and then a newline to the debugger's output, with nothing to release on
 * Close.
 */
#include "common/log/VSDebugLogProvider.h"

#include "platform/Debug.h"

namespace corvalelib {

int32_t VSDebugLogProvider::Initialize(LogConfig* newConfig) {
  config = newConfig;
  return 0;
}

int32_t VSDebugLogProvider::Write(const char16_t* text, int32_t) {
  platform::OutputDebugString(text ? text : u"");
  platform::OutputDebugString(u"\n");
  return 0;
}

void VSDebugLogProvider::Close() {}
// Asked afresh on each call, so a debugger attached later is noticed.
int32_t VSDebugLogProvider::Open() { return platform::IsDebuggerPresent() ? 0 : 1; }

}  // namespace corvalelib
