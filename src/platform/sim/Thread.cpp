// Threads of the simulated Windows: host threads that follow the virtual clock, with ids, suspend
// counts and exit codes as Windows keeps them. A host thread cannot be killed, so TerminateThread
// parks it (Sim.h): it goes no further than its next call into the sim.
#include "platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sim/SimState.h"

namespace {

std::atomic<uint32_t> nextThreadId{0x1000};
thread_local uint32_t threadId = 0;

// Multiples of 4 from a base, as Windows numbers its threads.
uint32_t NewThreadId() { return nextThreadId.fetch_add(4); }

class SimThread : public sim::detail::Object {
 public:
  SimThread(uint32_t id, bool suspended) : id(id), suspendCount(suspended ? 1 : 0) {}

  uint32_t Wait(uint32_t milliseconds) override {
    auto lock = sim::detail::LockDispatcher();
    return sim::detail::WaitForObject(
        lock, milliseconds,
        [&]() -> std::optional<uint32_t> {
          if (!ended) return std::nullopt;
          return platform::kWaitObject0;
        },
        [&] { return id; });
  }

  const uint32_t id;
  std::atomic<bool> terminating{false};
  // Under the dispatcher's lock.
  uint32_t suspendCount;
  bool ran = false;    // the routine was entered
  bool ended = false;  // the handle is signalled
  bool parked = false;
  uint32_t exitCode = platform::kStillActive;
  uint32_t terminationCode = 0;
};

// The sim thread running on this host thread; null on the host's own threads.
thread_local std::shared_ptr<SimThread> current;

// Every host thread the sim started and has not joined. Never destroyed, like the dispatcher:
// a parked thread outlives everything.
struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::shared_ptr<SimThread>, std::thread>> threads;
};
Registry& TheRegistry() {
  static Registry& registry = *new Registry;
  return registry;
}

// Joins the threads whose routine has ended (they only return from here on) and lets the
// parked ones go; with endSuspended, first ends those that never ran.
void Reap(bool endSuspended) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.mutex);
  std::vector<std::thread> done;
  {
    auto lock = sim::detail::LockDispatcher();
    for (auto& [thread, runner] : registry.threads) {
      if (endSuspended && !thread->ran && !thread->ended) {
        thread->ended = true;
        thread->exitCode = 0;
      }
    }
    sim::detail::WakeWaiters();
    std::erase_if(registry.threads, [&](auto& entry) {
      auto& [thread, runner] = entry;
      if (!thread->ended) return false;
      if (thread->parked) {
        runner.detach();
      } else {
        done.push_back(std::move(runner));
      }
      return true;
    });
  }
  for (std::thread& runner : done) runner.join();
}

void Run(const std::shared_ptr<SimThread>& thread, platform::ThreadRoutine routine,
         void* argument) {
  threadId = thread->id;
  sim::FollowVirtualClock();
  current = thread;
  {
    auto lock = sim::detail::LockDispatcher();
    sim::detail::WaitUntil(lock, [&] { return thread->suspendCount == 0 || thread->ended; });
    if (thread->ended) return;  // terminated before it ran
    thread->ran = true;
  }
  const uint32_t code = routine(argument);
  // As on Windows, a waiter that sees the thread ended finds its mutexes abandoned.
  sim::detail::AbandonOwnedMutexes();
  auto lock = sim::detail::LockDispatcher();
  if (!thread->ended) {
    thread->ended = true;
    thread->exitCode = code;
  }
  sim::detail::WakeWaiters();
}

}  // namespace

namespace sim::detail {

bool TerminationPending() { return current && current->terminating.load(); }

void Park(std::unique_lock<std::mutex>* held) {
  if (held) held->unlock();
  AbandonOwnedMutexes();
  {
    auto lock = LockDispatcher();
    current->ended = true;
    current->exitCode = current->terminationCode;
    current->parked = true;
    WakeWaiters();
  }
  // A place of its own that is never destroyed, so that the process can end around it.
  struct ParkingLot {
    std::mutex mutex;
    std::condition_variable never;
  };
  static ParkingLot& lot = *new ParkingLot;
  std::unique_lock lock(lot.mutex);
  for (;;) lot.never.wait(lock);
}

void ResetThreads() { Reap(true); }

}  // namespace sim::detail

namespace platform {

uint32_t GetCurrentThreadId() {
  if (threadId == 0) threadId = NewThreadId();
  return threadId;
}

ThreadHandle BeginThreadEx(ThreadRoutine routine, void* argument, uint32_t flags,
                           uint32_t* newThreadId) {
  if (sim::detail::Injected(sim::Op::kCreateThread)) return nullptr;
  if (!routine) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  Reap(false);
  auto thread = std::make_shared<SimThread>(NewThreadId(), (flags & kCreateSuspended) != 0);
  std::thread runner;
  try {
    runner = std::thread([thread, routine, argument] { Run(thread, routine, argument); });
  } catch (const std::system_error&) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.mutex);
    registry.threads.emplace_back(thread, std::move(runner));
  }
  if (newThreadId) *newThreadId = thread->id;
  return sim::detail::Insert<ThreadHandle>(thread);
}

uint32_t ResumeThread(ThreadHandle handle) {
  auto thread = sim::detail::FindOrFail<SimThread>(handle);
  if (!thread) return 0xFFFFFFFF;
  auto lock = sim::detail::LockDispatcher();
  const uint32_t previous = thread->suspendCount;
  if (previous > 0 && --thread->suspendCount == 0) sim::detail::WakeWaiters();
  return previous;
}

bool GetExitCodeThread(ThreadHandle handle, uint32_t* exitCode) {
  if (sim::detail::Injected(sim::Op::kGetExitCodeThread)) return false;
  auto thread = sim::detail::FindOrFail<SimThread>(handle);
  if (!thread) return false;
  auto lock = sim::detail::LockDispatcher();
  *exitCode = thread->ended ? thread->exitCode : kStillActive;
  return true;
}

bool TerminateThread(ThreadHandle handle, uint32_t exitCode) {
  if (sim::detail::Injected(sim::Op::kTerminateThread)) return false;
  auto thread = sim::detail::FindOrFail<SimThread>(handle);
  if (!thread) return false;
  auto lock = sim::detail::LockDispatcher();
  if (thread->ended) return true;
  thread->terminationCode = exitCode;
  if (thread == current) sim::detail::Park(&lock);
  if (!thread->ran) {
    // It never ran: it ends where it waits to be resumed.
    thread->ended = true;
    thread->exitCode = exitCode;
    sim::detail::WakeWaiters();
    return true;
  }
  thread->terminating = true;
  sim::detail::WakeWaiters();
  // Returns once the thread is parked, so that it touches nothing its caller frees next.
  sim::detail::WaitUntil(lock, [&] { return thread->ended; });
  return true;
}

}  // namespace platform
