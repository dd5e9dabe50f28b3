// Clock: local time, tick count, sleep.
#pragma once

#include <cstdint>

#include "platform/Types.h"

namespace platform {

SystemTime GetLocalTime();
uint32_t GetTickCount();
void Sleep(uint32_t milliseconds);

// FileTimeToSystemTime: a FILETIME (100 ns since 1601-01-01) as a SYSTEMTIME, both in UTC;
// false (ERROR_INVALID_PARAMETER) for a time above 0x7FFFFFFFFFFFFFFF.
bool FileTimeToSystemTime(uint64_t fileTime, SystemTime* systemTime);

}  // namespace platform
