/*
 * Reads the local time and the tick count, sleeps, and splits a 64-bit file time into calendar
 * fields. The two structures are filled member by member in Windows' order.
 */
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

// Milliseconds since the system started, wrapping to 0 after about 49.7 days; unsigned subtraction
// of two readings survives one wrap.
uint32_t GetTickCount() { return ::GetTickCount(); }
void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

bool FileTimeToSystemTime(uint64_t fileTime, SystemTime* systemTime) {
  FILETIME in;
  // FILETIME holds two 32-bit halves: 0x0000000100000002 gives low 2 and high 1.
  in.dwLowDateTime = static_cast<DWORD>(fileTime);
  in.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  SYSTEMTIME out;
  if (!::FileTimeToSystemTime(&in, &out)) return false;
  *systemTime = SystemTime{out.wYear, out.wMonth,  out.wDayOfWeek, out.wDay,
                           out.wHour, out.wMinute, out.wSecond,    out.wMilliseconds};
  return true;
}

}  // namespace platform
