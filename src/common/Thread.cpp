#include "common/Thread.h"

#include <algorithm>
#include <exception>
#include <string>

#include "common/Exception.h"
#include "common/log/CorvaleLog.h"
#include "common/text/TextConvert.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/LastError.h"
#include "platform/Sync.h"

namespace corvalelib {

namespace {

constexpr char16_t kDebuggerThreadName[] = u"WinThread";
constexpr size_t kDebuggerNameBytes = 260;
constexpr uint32_t kDebuggerNamePauseMs = 10;

// Tells an attached debugger the constructing thread's name. Without a debugger nothing is
// raised: mingw on i686 has no __try to catch the exception, so the seam catches it with a
// vectored handler, and an exception at every construction would cost for nothing.
void NameThreadForDebugger() {
  if (!platform::IsDebuggerPresent()) return;
  const AnsiString name = WideToAnsi(kDebuggerThreadName);
  if (name.empty() || name.size() >= kDebuggerNameBytes) return;
  platform::Sleep(kDebuggerNamePauseMs);
  platform::RaiseThreadNameException(name.c_str(), platform::GetCurrentThreadId());
}

// The text of whatever left a thread's body.
std::u16string DescribeCurrentException() {
  try {
    throw;
  } catch (const CorvaleException& e) {
    return MessageText(e);
  } catch (const std::exception& e) {
    return AnsiToWide(e.what());
  } catch (...) {
    return u"unknown exception";
  }
}

}  // namespace

SimpleMonitor::~SimpleMonitor() = default;

WinThread::WinThread() : stopEvent(platform::CreateEvent(false, false)) { NameThreadForDebugger(); }

WinThread::~WinThread() { StopAndJoin(); }

bool WinThread::Start() {
  uint32_t exitCode = 0;
  if (thread && platform::GetExitCodeThread(thread.get(), &exitCode) &&
      exitCode == platform::kStillActive)
    return true;
  if (thread) {
    thread.reset();
    threadId = 0;
  }
  // Suspended until the handle and the id are stored, which the body may read.
  uint32_t newId = 0;
  thread.reset(
      platform::BeginThreadEx(&WinThread::Entry, this, platform::kCreateSuspended, &newId));
  if (!thread) {
    CVL_LOG(kLogCritical, u"Can not create thread!");
    return false;
  }
  threadId = newId;
  CVL_LOG(kLogInfo, u"New Thread Created, Thread ID is %u", threadId);
  platform::ResumeThread(thread.get());
  return true;
}

bool WinThread::WaitStarted(uint32_t timeoutMs) {
  for (uint32_t slept = 0; started.load() == 0; slept += kStartPollMs) {
    if (timeoutMs != platform::kInfinite && slept >= timeoutMs) break;
    platform::Sleep(kStartPollMs);
  }
  return started.load() == 1;
}

void WinThread::Stop() {
  Lock guard(stopLock);
  if (stopRequested) return;
  stopRequested = true;
  platform::SetEvent(stopEvent.Get());
}

bool WinThread::WaitStop(uint32_t timeoutMs) {
  {
    Lock guard(stopLock);
    if (stopRequested) return true;
  }
  const uint32_t result = platform::WaitForSingleObject(stopEvent.Get(), timeoutMs);
  if (result == platform::kWaitFailed) {
    // Without its event the wait fails at once. The pause is kept, in slices that look at the
    // flag, so that a body pausing with WaitStop neither spins nor misses a stop.
    for (uint32_t slept = 0;
         !StopRequested() && (timeoutMs == platform::kInfinite || slept < timeoutMs);) {
      const uint32_t slice = timeoutMs == platform::kInfinite
                                 ? kStartPollMs
                                 : std::min(kStartPollMs, timeoutMs - slept);
      platform::Sleep(slice);
      slept += slice;
    }
  }
  Lock guard(stopLock);
  // Only ever raised here: a stop that came as the wait timed out stays requested.
  if (result == platform::kWaitObject0) stopRequested = true;
  return stopRequested;
}

bool WinThread::StopRequested() {
  Lock guard(stopLock);
  return stopRequested;
}

bool WinThread::Join(uint32_t timeoutMs) {
  if (threadId == 0) return true;
  uint32_t error = platform::kErrorSuccess;
  uint32_t exitCode = platform::kStillActive;
  const bool codeRead = platform::GetExitCodeThread(thread.get(), &exitCode);
  if (!codeRead) error = platform::GetLastError();
  bool joined;
  if (codeRead && exitCode != platform::kStillActive) {
    joined = true;
  } else if (platform::WaitForSingleObject(thread.get(), timeoutMs) == platform::kWaitObject0) {
    // A thread whose exit code could not be read is waited for all the same: the body must not
    // outlive the object it runs on. The result stays false.
    joined = codeRead;
  } else {
    joined = false;
    if (!platform::TerminateThread(thread.get(), 0) && codeRead) error = platform::GetLastError();
  }
  thread.reset();
  threadId = 0;
  platform::SetLastError(error);
  return joined;
}

void WinThread::StopAndJoin() {
  Stop();
  Join(kStopJoinMs);
}

uint32_t QEN_STDCALL WinThread::Entry(void* argument) {
  if (!argument) return 0;
  auto* self = static_cast<WinThread*>(argument);
  self->started.exchange(1);
  // Nothing may leave a thread's routine: it would end the host process.
  try {
    self->ThreadStart();
  } catch (...) {
    try {
      const std::u16string text = DescribeCurrentException();
      CVL_LOG(kLogError, u"Thread %u ended by an exception: %s", platform::GetCurrentThreadId(),
              text.c_str());
    } catch (...) {
    }
  }
  return 0;
}

}  // namespace corvalelib
