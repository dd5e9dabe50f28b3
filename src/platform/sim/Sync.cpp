// Critical sections and kernel mutexes of the simulated Windows. A mutex whose owning thread
// ends without releasing it is handed to the next waiter as abandoned, as Windows does. Waits
// keep to the rule of the virtual clock (Clock.cpp).
#include "platform/Sync.h"

#include <atomic>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "platform/Thread.h"
#include "platform/sim/SimState.h"

namespace platform {

namespace {

std::recursive_mutex* Section(unsigned char* storage) {
  return std::launder(reinterpret_cast<std::recursive_mutex*>(storage));
}

std::atomic<uint32_t> forcedTimeouts{0};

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
  ~OwnedMutexes() {
    const uint32_t self = GetCurrentThreadId();
    for (auto& weak : mutexes)
      if (auto mutex = weak.lock()) mutex->Abandon(self);
  }
};
thread_local OwnedMutexes owned;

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
  if (auto result = Take(self)) return *result;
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

}  // namespace

CriticalSection::CriticalSection() {
  static_assert(sizeof(std::recursive_mutex) <= sizeof(storage_));
  new (storage_) std::recursive_mutex;
}
CriticalSection::~CriticalSection() { Section(storage_)->~recursive_mutex(); }
void CriticalSection::Enter() { Section(storage_)->lock(); }
void CriticalSection::Leave() { Section(storage_)->unlock(); }

MutexHandle CreateMutex() {
  if (sim::detail::Injected(sim::Op::kCreateMutex)) return nullptr;
  return sim::detail::Insert<MutexHandle>(std::make_shared<SimMutex>());
}

bool ReleaseMutex(MutexHandle mutex) {
  auto target = sim::detail::FindAs<SimMutex>(mutex);
  if (!target) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return target->Release();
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
namespace detail {
void ResetSync() { platform::forcedTimeouts = 0; }
}  // namespace detail
}  // namespace sim
