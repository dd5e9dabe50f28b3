// Critical sections, user-mode and kernel mutexes and events of the simulated Windows. A mutex
// whose owning thread ends without releasing it is handed to the next waiter as abandoned, as
// Windows does. Waits keep to the rule of the virtual clock (Clock.cpp). A user-mode mutex is a
// kernel one outside the handle table that no fault reaches, as nothing makes it fail on
// Windows; a forced time-out stands for another thread holding it.
#include "platform/Sync.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Thread.h"
#include "platform/sim/SimState.h"

namespace platform {

namespace {

std::recursive_mutex* Section(unsigned char* storage) {
  return std::launder(reinterpret_cast<std::recursive_mutex*>(storage));
}

std::atomic<uint32_t> forcedTimeouts{0};
std::atomic<uint64_t> sectionWaits{0};

bool TakeForcedTimeout() {
  uint32_t left = forcedTimeouts.load();
  while (left > 0 && !forcedTimeouts.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

// A mutex, kernel or user-mode. Its owner is taken and handed back by compare-and-swap, so a
// wait that finds it free and a release that nobody waits for take no lock; a wait that finds
// it held waits on the dispatcher by the rule of the virtual clock. Every live one is listed, so
// that a thread that ends still owning some finds them.
class MutexState {
 public:
  MutexState();
  ~MutexState();
  MutexState(const MutexState&) = delete;
  MutexState& operator=(const MutexState&) = delete;

  uint32_t Wait(uint32_t milliseconds);
  bool Release();
  // By the owning thread as it ends, under the list's lock: true when it owned this one.
  bool Abandon(uint32_t thread);

 private:
  std::optional<uint32_t> Take(uint32_t self);
  std::atomic<uint32_t> owner_{0};
  std::atomic<uint32_t> waiters_{0};  // threads in Wait that found it held
  // The owner's alone: handed on with the mutex.
  uint32_t recursion_ = 0;
  bool abandoned_ = false;
};

struct MutexList {
  std::mutex mutex;
  std::vector<MutexState*> all;
};
// Never destroyed: a thread that ends after the process began to exit still looks through it.
MutexList& Mutexes() {
  static MutexList& list = *new MutexList;
  return list;
}

// How many mutexes the calling thread owns; whatever it still owns when it ends is abandoned.
struct OwnedMutexes {
  uint32_t count = 0;
  void AbandonAll() {
    if (count == 0) return;
    count = 0;
    const uint32_t self = GetCurrentThreadId();
    bool any = false;
    {
      MutexList& list = Mutexes();
      std::lock_guard guard(list.mutex);
      for (MutexState* mutex : list.all) any |= mutex->Abandon(self);
    }
    if (any) {
      auto lock = sim::detail::LockDispatcher();
      sim::detail::WakeWaiters();
    }
  }
  ~OwnedMutexes() { AbandonAll(); }
};
thread_local OwnedMutexes owned;

MutexState::MutexState() {
  MutexList& list = Mutexes();
  std::lock_guard guard(list.mutex);
  list.all.push_back(this);
}

MutexState::~MutexState() {
  MutexList& list = Mutexes();
  std::lock_guard guard(list.mutex);
  std::erase(list.all, this);
}

class SimEvent : public sim::detail::Object {
 public:
  SimEvent(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}
  uint32_t Wait(uint32_t milliseconds) override {
    auto lock = sim::detail::LockDispatcher();
    return sim::detail::WaitForObject(
        lock, milliseconds,
        [&]() -> std::optional<uint32_t> {
          if (!signalled_) return std::nullopt;
          if (!manualReset_) signalled_ = false;
          return kWaitObject0;
        },
        [] { return 0u; }, [&] { return signalled_; });
  }
  void Set() {
    auto lock = sim::detail::LockDispatcher();
    signalled_ = true;
    sim::detail::WakeWaiters();
  }

 private:
  const bool manualReset_;
  bool signalled_;  // under the dispatcher's lock
};

std::optional<uint32_t> MutexState::Take(uint32_t self) {
  uint32_t seen = 0;
  if (owner_.compare_exchange_strong(seen, self)) {
    recursion_ = 1;
    ++owned.count;
    return std::exchange(abandoned_, false) ? kWaitAbandoned : kWaitObject0;
  }
  if (seen != self) return std::nullopt;
  ++recursion_;
  return kWaitObject0;
}

uint32_t MutexState::Wait(uint32_t milliseconds) {
  const uint32_t self = GetCurrentThreadId();
  if (auto result = Take(self)) return *result;
  auto lock = sim::detail::LockDispatcher();
  // Counted before it looks again under the dispatcher's lock: a release from now on wakes it.
  ++waiters_;
  const uint32_t result = sim::detail::WaitForObject(
      lock, milliseconds, [&] { return Take(self); }, [&] { return owner_.load(); });
  --waiters_;
  return result;
}

bool MutexState::Release() {
  if (owner_.load(std::memory_order_relaxed) != GetCurrentThreadId()) {
    SetLastError(kErrorNotOwner);
    return false;
  }
  if (--recursion_ > 0) return true;
  --owned.count;
  owner_.store(0);
  if (waiters_.load() > 0) {
    auto lock = sim::detail::LockDispatcher();
    sim::detail::WakeWaiters();
  }
  return true;
}

bool MutexState::Abandon(uint32_t thread) {
  if (owner_.load(std::memory_order_relaxed) != thread) return false;
  recursion_ = 0;
  abandoned_ = true;
  owner_.store(0);
  return true;
}

// A kernel mutex: the same mutex behind a handle.
class SimMutex : public sim::detail::Object {
 public:
  uint32_t Wait(uint32_t milliseconds) override { return state.Wait(milliseconds); }
  bool Release() { return state.Release(); }

 private:
  MutexState state;
};

MutexState* UserState(unsigned char* storage) {
  return std::launder(reinterpret_cast<MutexState*>(storage));
}

}  // namespace

UserMutex::UserMutex() {
  static_assert(sizeof(MutexState) <= sizeof(storage_));
  new (storage_) MutexState;
}
UserMutex::~UserMutex() { UserState(storage_)->~MutexState(); }
uint32_t UserMutex::Wait(uint32_t milliseconds) {
  if (TakeForcedTimeout()) return kWaitTimeout;
  return UserState(storage_)->Wait(milliseconds);
}
bool UserMutex::Release() { return UserState(storage_)->Release(); }

CriticalSection::CriticalSection() {
  static_assert(sizeof(std::recursive_mutex) <= sizeof(storage_));
  new (storage_) std::recursive_mutex;
}
CriticalSection::~CriticalSection() { Section(storage_)->~recursive_mutex(); }
void CriticalSection::Enter() {
  if (Section(storage_)->try_lock()) return;
  ++sectionWaits;
  Section(storage_)->lock();
}
void CriticalSection::Leave() { Section(storage_)->unlock(); }

MutexHandle CreateMutex() {
  if (sim::detail::Injected(sim::Op::kCreateMutex)) return nullptr;
  return sim::detail::Insert<MutexHandle>(std::make_shared<SimMutex>());
}

bool ReleaseMutex(MutexHandle mutex) {
  auto target = sim::detail::FindOrFail<SimMutex>(mutex);
  if (!target) return false;
  return target->Release();
}

EventHandle CreateEvent(bool manualReset, bool initialState) {
  if (sim::detail::Injected(sim::Op::kCreateEvent)) return nullptr;
  return sim::detail::Insert<EventHandle>(std::make_shared<SimEvent>(manualReset, initialState));
}

bool SetEvent(EventHandle event) {
  auto target = sim::detail::FindOrFail<SimEvent>(event);
  if (!target) return false;
  target->Set();
  return true;
}

uint32_t WaitForSingleObject(WaitableHandle object, uint32_t milliseconds) {
  if (sim::detail::Injected(sim::Op::kWaitForSingleObject)) return kWaitFailed;
  if (TakeForcedTimeout()) return kWaitTimeout;
  auto target = sim::detail::Find(object.get());
  if (!target) {
    SetLastError(kErrorInvalidHandle);
    return kWaitFailed;
  }
  return target->Wait(milliseconds);
}

}  // namespace platform

namespace sim {
void TimeOutNextWaits(uint32_t times) { platform::forcedTimeouts = times; }
uint64_t CriticalSectionWaits() { return platform::sectionWaits.load(); }
namespace detail {
void ResetSync() {
  platform::forcedTimeouts = 0;
  platform::sectionWaits = 0;
}
void AbandonOwnedMutexes() { platform::owned.AbandonAll(); }
}  // namespace detail
}  // namespace sim
