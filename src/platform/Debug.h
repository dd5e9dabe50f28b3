// Debugger output.
#pragma once

namespace platform {

void OutputDebugString(const char16_t* text);
bool IsDebuggerPresent();

}  // namespace platform
