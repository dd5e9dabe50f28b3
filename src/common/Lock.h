// The lock interface, its two locks and the scoped guard.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Sync.h"

namespace corvalelib {

class Lockable {
 public:
  virtual ~Lockable();
  virtual bool Lock(uint32_t timeoutMs) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void Acquire();
  virtual void Enter();
};

// A critical section: re-entrant for its owner, private to the process. It cannot wait with a
// time-out, and says so by throwing.
class Mutex : public Lockable {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  bool Lock(uint32_t timeoutMs) override;
  void Lock() override;
  void Unlock() override;

 private:
  platform::CriticalSection section;
};

// A mutex private to the process with a kernel mutex's rules, kept in user mode: an unnamed
// kernel mutex guards nothing more inside one process, and each of its waits and releases is a
// system call (a wineserver round trip under Wine). A wait that finds the previous owner gone
// without releasing it counts as acquired and is remembered in `abandoned`.
class WinMutex : public Lockable {
 public:
  WinMutex() = default;
  WinMutex(const WinMutex&) = delete;
  WinMutex& operator=(const WinMutex&) = delete;

  bool Lock(uint32_t timeoutMs) override;
  void Lock() override;
  void Unlock() override;

  uint32_t Abandoned() const { return abandoned.load(); }

 private:
  bool Wait(uint32_t timeoutMs);

  platform::UserMutex mutex;
  std::atomic<uint32_t> abandoned{0};
};

// Scoped guard. Without a time-out it locks and always unlocks; with one it unlocks only what
// it got.
class Lock {
 public:
  explicit Lock(Lockable& target);
  Lock(Lockable& target, uint32_t timeoutMs);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  bool IsLocked() const { return locked; }

 private:
  Lockable& target;
  bool locked;
};

}  // namespace corvalelib
