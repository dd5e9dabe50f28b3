#include "platform/Sync.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

#include "platform/win32/Win32.h"

namespace platform {

namespace {
CRITICAL_SECTION* Section(unsigned char* storage) {
  return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}
// A user-mode mutex. Its owner is one 64-bit word, the owner's thread id and the low half of
// its creation time (a later thread may carry the same id), taken and handed on by
// compare-and-swap: no lock that a killed thread could leave held, so a waiter at the end of
// the process, whose other threads were killed anywhere, still gets it. A kernel mutex learns
// of its owner's end from the kernel; here a waiter that finds it held asks whether the owner
// still runs, and asks again every kOwnerCheckMs while it waits, so an owner ended by
// TerminateThread or by the end of the process leaves the mutex abandoned as a kernel mutex
// would. Waiters sleep on an auto-reset event, made at the first contention, that a release
// sets while any wait; without contention nothing enters the kernel.
struct UserMutexState {
  std::atomic<uint64_t> owner{0};
  uint32_t recursion = 0;  // the owner's alone
  std::atomic<uint32_t> waiters{0};
  std::atomic<HANDLE> released{nullptr};
  ~UserMutexState() {
    if (HANDLE event = released.load()) ::CloseHandle(event);
  }
};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

constexpr DWORD kOwnerCheckMs = 50;

bool CreationTime(HANDLE thread, uint32_t* created) {
  FILETIME creation, exited, kernel, user;
  if (!::GetThreadTimes(thread, &creation, &exited, &kernel, &user)) return false;
  *created = creation.dwLowDateTime;
  return true;
}

// The calling thread as an owner; its creation time is asked once per thread.
uint64_t Self() {
  thread_local const uint32_t created = [] {
    uint32_t time = 0;
    CreationTime(::GetCurrentThread(), &time);
    return time;
  }();
  return (uint64_t{::GetCurrentThreadId()} << 32) | created;
}

// Only what shows the owner gone counts: a thread whose object denies this thread access (its
// security descriptor, or a token this thread impersonates) is taken for alive, since taking
// the mutex from a live owner would let two threads in. Such an owner's end is then seen once
// its object is gone, or the wait runs to its time-out as behind a live owner.
bool OwnerEnded(uint64_t owner) {
  HANDLE thread = ::OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(owner >> 32));
  if (!thread) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no thread of that id
  uint32_t created = 0;
  const bool ended = ::WaitForSingleObject(thread, 0) == WAIT_OBJECT_0 ||
                     (CreationTime(thread, &created) && created != static_cast<uint32_t>(owner));
  ::CloseHandle(thread);
  return ended;
}

// The event waiters sleep on, made by the first of them; null when none can be made, and the
// waiter then sleeps its slice.
HANDLE ReleasedEvent(UserMutexState& state) {
  if (HANDLE event = state.released.load()) return event;
  HANDLE made = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!made) return nullptr;
  HANDLE expected = nullptr;
  if (state.released.compare_exchange_strong(expected, made)) return made;
  ::CloseHandle(made);
  return expected;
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
  const uint64_t self = Self();
  uint64_t seen = 0;
  if (state.owner.compare_exchange_strong(seen, self)) {
    state.recursion = 1;
    return WAIT_OBJECT_0;
  }
  if (seen == self) {
    ++state.recursion;
    return WAIT_OBJECT_0;
  }
  const DWORD lastError = ::GetLastError();  // a wait leaves it as it was, as a kernel wait does
  const ULONGLONG start = ::GetTickCount64();
  uint32_t result = WAIT_TIMEOUT;
  ++state.waiters;
  for (;;) {
    if (seen == 0 || OwnerEnded(seen)) {
      const uint64_t previous = seen;
      if (state.owner.compare_exchange_strong(seen, self)) {
        state.recursion = 1;
        result = previous == 0 ? WAIT_OBJECT_0 : WAIT_ABANDONED;
        break;
      }
      continue;  // another took it or let it go meanwhile: `seen` is the owner now
    }
    DWORD slice = kOwnerCheckMs;
    if (milliseconds != INFINITE) {
      const ULONGLONG spent = ::GetTickCount64() - start;
      if (spent >= milliseconds) break;
      slice = std::min<DWORD>(slice, static_cast<DWORD>(milliseconds - spent));
    }
    const HANDLE event = ReleasedEvent(state);
    // Looked at again once the event is there: a release from now on sets it.
    if (const uint64_t now = state.owner.load(); now != seen) {
      seen = now;
      continue;
    }
    if (event)
      ::WaitForSingleObject(event, slice);
    else
      ::Sleep(slice);
    seen = state.owner.load();
  }
  --state.waiters;
  ::SetLastError(lastError);
  return result;
}

bool UserMutex::Release() {
  UserMutexState& state = *State(storage_);
  if (state.owner.load() != Self()) {
    ::SetLastError(ERROR_NOT_OWNER);
    return false;
  }
  if (--state.recursion > 0) return true;
  state.owner.store(0);
  if (state.waiters.load() > 0)
    if (HANDLE event = state.released.load()) ::SetEvent(event);
  return true;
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
