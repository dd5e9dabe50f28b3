/*
 * Maps the lock interface onto platform primitives, while the guard stores whether it got its
 * target so that its destructor unlocks only then.
 */
#include "common/Lock.h"

#include "common/Exception.h"
#include "platform/LastError.h"

namespace corvalelib {

Lockable::~Lockable() = default;
void Lockable::Acquire() { Lock(); }
void Lockable::Enter() { Lock(); }

bool Mutex::Lock(uint32_t) {
  CVL_THROW(CorvaleLibLockException, "Mutex::Lock Error! We dont support a timeout lock!",
            platform::kErrorNotSupported);
}
void Mutex::Lock() { section.Enter(); }
void Mutex::Unlock() { section.Leave(); }

bool WinMutex::Wait(uint32_t timeoutMs) {
  switch (mutex.Wait(timeoutMs)) {
    case platform::kWaitAbandoned:
      // Set and never cleared here, so it tells that some wait found the mutex abandoned, not that
      // the latest one did.
      abandoned.exchange(1);
      return true;
    case platform::kWaitTimeout:
      return false;
    default:
      return true;
  }
}

bool WinMutex::Lock(uint32_t timeoutMs) { return Wait(timeoutMs); }
void WinMutex::Lock() { Wait(platform::kInfinite); }
void WinMutex::Unlock() { mutex.Release(); }

Lock::Lock(Lockable& target) : target(target), locked(true) { target.Lock(); }
// On a Mutex the timed Lock throws, so the guard is never constructed and no unlock follows.
Lock::Lock(Lockable& target, uint32_t timeoutMs) : target(target), locked(target.Lock(timeoutMs)) {}
Lock::~Lock() {
  if (locked) target.Unlock();
}

}  // namespace corvalelib
