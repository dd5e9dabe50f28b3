#include "platform/Thread.h"

#include "platform/win32/Win32.h"

namespace platform {

uint32_t GetCurrentThreadId() { return ::GetCurrentThreadId(); }

}  // namespace platform
