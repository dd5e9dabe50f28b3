// Threads: the calling thread's id, and the threads the module starts: created suspended,
// resumed, their exit code read and, as a last resort, ended by force. A thread is waited for
// like any waitable object (WaitForSingleObject in Sync.h) and closed with CloseHandle.
#pragma once

#include <cstdint>

#include "platform/Handle.h"
#include "platform/Types.h"

// Thread routines are __stdcall, as _beginthreadex calls them; only the 32-bit Windows build
// has a choice.
#if defined(_WIN32) && defined(__i386__)
#define QEN_STDCALL __stdcall
#else
#define QEN_STDCALL
#endif

namespace platform {

uint32_t GetCurrentThreadId();

// CREATE_SUSPENDED: the thread runs nothing until ResumeThread.
inline constexpr uint32_t kCreateSuspended = 0x4;

// The routine of a thread, as _beginthreadex calls it.
using ThreadRoutine = uint32_t(QEN_STDCALL*)(void* argument);

// _beginthreadex(nullptr, 0, routine, argument, flags, &id): the C runtime's own thread
// creation, so that the runtime's per-thread data is there for the routine. The new thread's id
// goes to *threadId; null on failure, with the last error set.
ThreadHandle BeginThreadEx(ThreadRoutine routine, void* argument, uint32_t flags,
                           uint32_t* threadId);
// ResumeThread: the suspend count before the call (1 for a thread created suspended), 0xFFFFFFFF
// on failure.
uint32_t ResumeThread(ThreadHandle thread);
// GetExitCodeThread: kStillActive while the thread has not ended, then the routine's result or
// the code it was terminated with.
bool GetExitCodeThread(ThreadHandle thread, uint32_t* exitCode);
// TerminateThread: ends the thread where it is, without unwinding it. What it holds stays held
// (a critical section for good); kernel mutexes it owns are abandoned.
bool TerminateThread(ThreadHandle thread, uint32_t exitCode);

}  // namespace platform
