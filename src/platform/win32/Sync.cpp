#include "platform/Sync.h"

#include <algorithm>
#include <new>

#include "platform/win32/Win32.h"

namespace platform {

namespace {
CRITICAL_SECTION* Section(unsigned char* storage) {
  return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}
// A user-mode mutex: an SRW lock guarding the owner's id and recursion, and a condition variable
// that a release signals. The SRW lock and the condition variable stay in user mode unless
// threads contend (Windows 7 and Wine alike). A kernel mutex learns of its owner's end from the
// kernel; here a waiter that finds the mutex held asks whether the owner still runs (the
// thread's object, and its creation time, since a later thread may carry the same id), and
// asks again every kOwnerCheckMs while it waits, so an owner killed by TerminateThread or by
// the end of the process leaves the mutex abandoned as a kernel mutex would.
struct UserMutexState {
  SRWLOCK guard = SRWLOCK_INIT;
  CONDITION_VARIABLE released = CONDITION_VARIABLE_INIT;
  // Under `guard`.
  DWORD owner = 0;
  ULONGLONG ownerCreated = 0;
  uint32_t recursion = 0;
  uint32_t waiters = 0;
};

constexpr DWORD kOwnerCheckMs = 50;

ULONGLONG CreationTime(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!::GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
  return (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// The calling thread's creation time, asked once per thread.
ULONGLONG OwnCreationTime() {
  thread_local const ULONGLONG created = CreationTime(::GetCurrentThread());
  return created;
}

bool OwnerEnded(const UserMutexState& state) {
  HANDLE thread = ::OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, state.owner);
  bool ended = true;  // no thread of that id is left
  if (thread) {
    ended = ::WaitForSingleObject(thread, 0) == WAIT_OBJECT_0 ||
            CreationTime(thread) != state.ownerCreated;
    ::CloseHandle(thread);
  }
  return ended;
}

UserMutexState* State(unsigned char* storage) {
  return std::launder(reinterpret_cast<UserMutexState*>(storage));
}

}  // namespace

UserMutex::UserMutex() {
  static_assert(sizeof(UserMutexState) <= sizeof(storage_));
  new (storage_) UserMutexState;
}
UserMutex::~UserMutex() { State(storage_)->~UserMutexState(); }

uint32_t UserMutex::Wait(uint32_t milliseconds) {
  UserMutexState& state = *State(storage_);
  const DWORD self = ::GetCurrentThreadId();
  const DWORD lastError = ::GetLastError();  // a wait leaves it as it was, as a kernel wait does
  const ULONGLONG start = milliseconds == INFINITE ? 0 : ::GetTickCount64();
  ::AcquireSRWLockExclusive(&state.guard);
  uint32_t result = WAIT_OBJECT_0;
  bool contended = false;
  while (state.owner != self) {
    if (state.owner != 0) {
      contended = true;
      if (OwnerEnded(state)) {
        result = WAIT_ABANDONED;
      } else {
        DWORD slice = kOwnerCheckMs;
        if (milliseconds != INFINITE) {
          const ULONGLONG spent = ::GetTickCount64() - start;
          if (spent >= milliseconds) {
            result = WAIT_TIMEOUT;
            break;
          }
          slice = std::min<DWORD>(slice, static_cast<DWORD>(milliseconds - spent));
        }
        ++state.waiters;
        ::SleepConditionVariableSRW(&state.released, &state.guard, slice, 0);
        --state.waiters;
        continue;
      }
    }
    state.owner = self;
    state.ownerCreated = OwnCreationTime();
    state.recursion = 0;
  }
  if (result != WAIT_TIMEOUT) ++state.recursion;
  ::ReleaseSRWLockExclusive(&state.guard);
  if (contended) ::SetLastError(lastError);
  return result;
}

bool UserMutex::Release() {
  UserMutexState& state = *State(storage_);
  ::AcquireSRWLockExclusive(&state.guard);
  const bool owned = state.owner == ::GetCurrentThreadId();
  const bool wake = owned && --state.recursion == 0 && state.waiters > 0;
  if (owned && state.recursion == 0) state.owner = 0;
  ::ReleaseSRWLockExclusive(&state.guard);
  if (wake) ::WakeConditionVariable(&state.released);
  if (!owned) ::SetLastError(ERROR_NOT_OWNER);
  return owned;
}

CriticalSection::CriticalSection() {
  static_assert(sizeof(CRITICAL_SECTION) <= sizeof(storage_));
  ::InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}
CriticalSection::~CriticalSection() { ::DeleteCriticalSection(Section(storage_)); }
void CriticalSection::Enter() { ::EnterCriticalSection(Section(storage_)); }
void CriticalSection::Leave() { ::LeaveCriticalSection(Section(storage_)); }

MutexHandle CreateMutex() {
  return win32::FromWin<MutexHandle>(::CreateMutexW(nullptr, FALSE, nullptr));
}
bool ReleaseMutex(MutexHandle mutex) { return ::ReleaseMutex(win32::ToWin(mutex)) != FALSE; }

EventHandle CreateEvent(bool manualReset, bool initialState) {
  return win32::FromWin<EventHandle>(::CreateEventW(nullptr, manualReset, initialState, nullptr));
}
bool SetEvent(EventHandle event) { return ::SetEvent(win32::ToWin(event)) != FALSE; }
uint32_t WaitForSingleObject(WaitableHandle object, uint32_t milliseconds) {
  return ::WaitForSingleObject(win32::ToWin(object), milliseconds);
}

}  // namespace platform
