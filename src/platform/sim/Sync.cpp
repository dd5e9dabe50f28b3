// Critical sections, user-mode and kernel mutexes and events of the simulated Windows. A mutex
// whose owning thread ends without releasing it is handed to the next waiter as abandoned, as
// Windows does. Waits keep to the rule of the virtual clock (Clock.cpp). A user-mode mutex is a
// kernel one outside the handle table that no fault reaches, as nothing makes it fail on
// Windows; a forced time-out stands for another thread holding it.
#include "platform/Sync.h"

#include <atomic>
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

class SimMutex : public sim::detail::Object, public std::enable_shared_from_this<SimMutex> {
 public:
  uint32_t Wait(uint32_t milliseconds) override;
  bool Release();
  void Abandon(uint32_t thread);

 private:
  // Under the dispatcher's lock.
  std::optional<uint32_t> Take(uint32_t self);
  uint32_t owner_ = 0;
  uint32_t recursion_ = 0;
  bool abandoned_ = false;
};

// The mutexes the calling thread owns; whatever it still owns when it ends is abandoned.
struct OwnedMutexes {
  std::vector<std::weak_ptr<SimMutex>> mutexes;
  void AbandonAll() {
    const uint32_t self = GetCurrentThreadId();
    // Abandon takes the dispatcher's lock and leaves this list alone.
    for (auto& weak : std::exchange(mutexes, {}))
      if (auto mutex = weak.lock()) mutex->Abandon(self);
  }
  ~OwnedMutexes() { AbandonAll(); }
};
thread_local OwnedMutexes owned;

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

std::optional<uint32_t> SimMutex::Take(uint32_t self) {
  if (owner_ == self) {
    ++recursion_;
    return kWaitObject0;
  }
  if (owner_ != 0) return std::nullopt;
  owner_ = self;
  recursion_ = 1;
  owned.mutexes.push_back(weak_from_this());
  const bool wasAbandoned = abandoned_;
  abandoned_ = false;
  return wasAbandoned ? kWaitAbandoned : kWaitObject0;
}

uint32_t SimMutex::Wait(uint32_t milliseconds) {
  const uint32_t self = GetCurrentThreadId();
  auto lock = sim::detail::LockDispatcher();
  return sim::detail::WaitForObject(
      lock, milliseconds, [&] { return Take(self); }, [&] { return owner_; });
}

bool SimMutex::Release() {
  const uint32_t self = GetCurrentThreadId();
  auto lock = sim::detail::LockDispatcher();
  if (owner_ != self) {
    SetLastError(kErrorNotOwner);
    return false;
  }
  if (--recursion_ == 0) {
    owner_ = 0;
    std::erase_if(owned.mutexes, [this](const std::weak_ptr<SimMutex>& weak) {
      auto mutex = weak.lock();
      return !mutex || mutex.get() == this;
    });
    sim::detail::WakeWaiters();
  }
  return true;
}

void SimMutex::Abandon(uint32_t thread) {
  auto lock = sim::detail::LockDispatcher();
  if (owner_ != thread) return;
  owner_ = 0;
  recursion_ = 0;
  abandoned_ = true;
  sim::detail::WakeWaiters();
}

std::shared_ptr<SimMutex>* UserState(unsigned char* storage) {
  return std::launder(reinterpret_cast<std::shared_ptr<SimMutex>*>(storage));
}

}  // namespace

UserMutex::UserMutex() {
  static_assert(sizeof(std::shared_ptr<SimMutex>) <= sizeof(storage_));
  new (storage_) std::shared_ptr<SimMutex>(std::make_shared<SimMutex>());
}
UserMutex::~UserMutex() { UserState(storage_)->~shared_ptr(); }
uint32_t UserMutex::Wait(uint32_t milliseconds) {
  if (TakeForcedTimeout()) return kWaitTimeout;
  return (*UserState(storage_))->Wait(milliseconds);
}
bool UserMutex::Release() { return (*UserState(storage_))->Release(); }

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
