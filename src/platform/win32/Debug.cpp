#include "platform/Debug.h"

#include "platform/win32/Win32.h"

namespace platform {

namespace {

constexpr DWORD kThreadNameException = 0x406D1388;
constexpr ULONG_PTR kThreadNameRecordType = 0x1000;

// Stands in for the __except that would swallow the naming exception: mingw on i686 has no
// structured exception handling. Vectored handlers run after a debugger's first look, so a
// debugger still sees the name, and execution goes on behind RaiseException.
LONG CALLBACK EndThreadNameException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (record->ExceptionCode == kThreadNameException && record->NumberParameters == 4 &&
      record->ExceptionInformation[0] == kThreadNameRecordType)
    return EXCEPTION_CONTINUE_EXECUTION;
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void OutputDebugString(const char16_t* text) { ::OutputDebugStringW(win32::W(text)); }
bool IsDebuggerPresent() { return ::IsDebuggerPresent() != FALSE; }

void RaiseThreadNameException(const char* ansiName, uint32_t threadId) {
  // Installed for this call only (and last in line): a handler left behind would point into an
  // unloaded DLL.
  PVOID handler = ::AddVectoredExceptionHandler(0, EndThreadNameException);
  if (!handler) return;  // nothing would catch it
  const ULONG_PTR record[4] = {kThreadNameRecordType, reinterpret_cast<ULONG_PTR>(ansiName),
                               threadId, 0};
  ::RaiseException(kThreadNameException, 0, 4, record);
  ::RemoveVectoredExceptionHandler(handler);
}

}  // namespace platform
