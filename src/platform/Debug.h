// Debugger output.
#pragma once

#include <cstdint>

namespace platform {

void OutputDebugString(const char16_t* text);
bool IsDebuggerPresent();

// Tells a debugger the name of a thread: raises the naming exception 0x406D1388 with its record
// (type 0x1000, the ANSI name, the thread id, flags 0) and handles it, so that the call returns
// whether a debugger took it or not.
void RaiseThreadNameException(const char* ansiName, uint32_t threadId);

}  // namespace platform
