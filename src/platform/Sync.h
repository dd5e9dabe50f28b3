// Critical sections, user-mode and unnamed kernel mutexes, events, and the wait for any
// waitable object.
#pragma once

#include <cstdint>

#include "platform/Handle.h"
#include "platform/Types.h"

namespace platform {

// CRITICAL_SECTION: re-entrant for its owner, private to the process.
class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter();
  void Leave();

 private:
  alignas(8) unsigned char storage_[64];
};

// A mutex private to the process with the rules of an unnamed kernel mutex: re-entrant for its
// owner, a wait with a time-out, and the next waiter after an owner that ended without releasing
// it gets kWaitAbandoned and the mutex. It makes no system call while no other thread holds it;
// neither building it nor waiting for it can fail.
class UserMutex {
 public:
  UserMutex();
  ~UserMutex();
  UserMutex(const UserMutex&) = delete;
  UserMutex& operator=(const UserMutex&) = delete;

  // kWaitObject0, kWaitAbandoned (the caller now owns it) or kWaitTimeout.
  uint32_t Wait(uint32_t milliseconds);
  // As ReleaseMutex: false with ERROR_NOT_OWNER when the calling thread does not own it.
  bool Release();

 private:
  alignas(8) unsigned char storage_[64];
};

// CreateMutexW(nullptr, FALSE, nullptr): null on failure.
MutexHandle CreateMutex();
bool ReleaseMutex(MutexHandle mutex);

// CreateEventW(nullptr, manualReset, initialState, nullptr): null on failure. A wait takes the
// signal of an auto-reset event; a manual-reset one stays signalled for every waiter.
EventHandle CreateEvent(bool manualReset, bool initialState);
bool SetEvent(EventHandle event);

// WaitForSingleObject: kWaitObject0, kWaitAbandoned (the owner ended without releasing; the
// caller now owns the mutex), kWaitTimeout or kWaitFailed (with the last error set).
uint32_t WaitForSingleObject(WaitableHandle object, uint32_t milliseconds);

}  // namespace platform
