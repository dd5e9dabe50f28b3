// Clock: local time, tick count, sleep.
#pragma once

#include <cstdint>

#include "platform/Types.h"

namespace platform {

SystemTime GetLocalTime();
uint32_t GetTickCount();
void Sleep(uint32_t milliseconds);

}  // namespace platform
