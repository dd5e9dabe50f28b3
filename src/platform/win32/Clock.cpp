#include "platform/Clock.h"

#include "platform/win32/Win32.h"

namespace platform {

static_assert(sizeof(SystemTime) == sizeof(SYSTEMTIME));

SystemTime GetLocalTime() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return SystemTime{now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
                    now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};
}

uint32_t GetTickCount() { return ::GetTickCount(); }
void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace platform
