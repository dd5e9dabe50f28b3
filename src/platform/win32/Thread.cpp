/*
 * Forwards the seam's thread calls to the C runtime and Win32, converting handle kinds and turning
 * BOOL results into bool.
 */
#include "platform/Thread.h"

#include <process.h>

#include "platform/win32/Win32.h"

namespace platform {

// The leading :: is needed: inside this namespace the bare name would find this function and
// recurse.
uint32_t GetCurrentThreadId() { return ::GetCurrentThreadId(); }

ThreadHandle BeginThreadEx(ThreadRoutine routine, void* argument, uint32_t flags,
                           uint32_t* threadId) {
  unsigned id = 0;
  const uintptr_t thread = ::_beginthreadex(nullptr, 0, routine, argument, flags, &id);
  // _beginthreadex reports failure as 0, unlike _beginthread's -1; threadId is then left
  // unwritten.
  if (thread == 0) return nullptr;
  if (threadId) *threadId = id;
  return win32::FromWin<ThreadHandle>(reinterpret_cast<HANDLE>(thread));
}

uint32_t ResumeThread(ThreadHandle thread) { return ::ResumeThread(win32::ToWin(thread)); }

bool GetExitCodeThread(ThreadHandle thread, uint32_t* exitCode) {
  DWORD code = 0;
  if (!::GetExitCodeThread(win32::ToWin(thread), &code)) return false;
  *exitCode = code;
  return true;
}

bool TerminateThread(ThreadHandle thread, uint32_t exitCode) {
  return ::TerminateThread(win32::ToWin(thread), exitCode) != FALSE;
}

}  // namespace platform
