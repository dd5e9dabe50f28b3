#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/Clock.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

class SyncContract : public testing::Test {
 protected:
  void SetUp() override { contract::ResetPlatform(); }
};

TEST_F(SyncContract, MutexIsReentrantAndTimesOutForOthers) {
  UniqueMutex mutex(CreateMutex());
  ASSERT_TRUE(mutex);
  EXPECT_EQ(kWaitObject0, WaitForSingleObject(mutex.get(), 0));
  EXPECT_EQ(kWaitObject0, WaitForSingleObject(mutex.get(), 0));  // the owner again
  uint32_t other = 0;
  std::thread([&] { other = WaitForSingleObject(mutex.get(), 50); }).join();
  EXPECT_EQ(kWaitTimeout, other);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(mutex.get()));  // no longer the owner
  EXPECT_EQ(288u, GetLastError());          // ERROR_NOT_OWNER
  std::thread([&] {
    other = WaitForSingleObject(mutex.get(), 50);
    ReleaseMutex(mutex.get());
  }).join();
  EXPECT_EQ(kWaitObject0, other);
}

// The clock the core reads goes on through a wait that times out, as it does through a sleep.
TEST_F(SyncContract, AWaitThatTimesOutTakesItsTime) {
  UniqueMutex mutex(CreateMutex());
  ASSERT_TRUE(mutex);
  ASSERT_EQ(kWaitObject0, WaitForSingleObject(mutex.get(), 0));
  uint32_t result = 0, spent = 0;
  std::thread([&] {
    const uint32_t before = GetTickCount();
    result = WaitForSingleObject(mutex.get(), 100);
    spent = GetTickCount() - before;
  }).join();
  EXPECT_EQ(kWaitTimeout, result);
  EXPECT_GE(spent, 84u);  // the tick advances in steps of about 16 ms
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST_F(SyncContract, OwnerThatEndsAbandonsTheMutex) {
  UniqueMutex mutex(CreateMutex());
  ASSERT_TRUE(mutex);
  uint32_t taken = kWaitFailed;
  std::thread([&] { taken = WaitForSingleObject(mutex.get(), kInfinite); }).join();
  ASSERT_EQ(kWaitObject0, taken);
  EXPECT_EQ(kWaitAbandoned, WaitForSingleObject(mutex.get(), 1000));
  // The waiter owns it now; the next wait is an ordinary one.
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(kWaitObject0, WaitForSingleObject(mutex.get(), 0));
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST_F(SyncContract, ClosedHandleFailsTheWait) {
  MutexHandle mutex = CreateMutex();
  ASSERT_NE(nullptr, mutex);
  EXPECT_TRUE(CloseHandle(mutex));
  SetLastError(0);
  EXPECT_EQ(kWaitFailed, WaitForSingleObject(mutex, 0));
  EXPECT_EQ(kErrorInvalidHandle, GetLastError());
}

// The user-mode mutex keeps the kernel mutex's rules, the last error included.
TEST_F(SyncContract, UserMutexIsReentrantTimesOutForOthersAndRefusesThem) {
  UserMutex mutex;
  EXPECT_EQ(kWaitObject0, mutex.Wait(0));
  EXPECT_EQ(kWaitObject0, mutex.Wait(0));  // the owner again
  uint32_t other = 0, otherError = 0;
  bool released = true;
  std::thread([&] {
    SetLastError(1234);
    other = mutex.Wait(50);
    otherError = GetLastError();
    released = mutex.Release();
  }).join();
  EXPECT_EQ(kWaitTimeout, other);
  EXPECT_FALSE(released);  // only the owner releases
  EXPECT_EQ(1234u, otherError);
  EXPECT_TRUE(mutex.Release());
  std::thread([&] { other = mutex.Wait(50); }).join();
  EXPECT_EQ(kWaitTimeout, other);  // held once more
  EXPECT_TRUE(mutex.Release());
  SetLastError(0);
  EXPECT_FALSE(mutex.Release());    // no longer the owner
  EXPECT_EQ(288u, GetLastError());  // ERROR_NOT_OWNER
  std::thread([&] {
    other = mutex.Wait(50);
    released = mutex.Release();
  }).join();
  EXPECT_EQ(kWaitObject0, other);
  EXPECT_TRUE(released);
}

TEST_F(SyncContract, AUserMutexWaitThatTimesOutTakesItsTime) {
  UserMutex mutex;
  ASSERT_EQ(kWaitObject0, mutex.Wait(0));
  uint32_t result = 0, spent = 0;
  std::thread([&] {
    const uint32_t before = GetTickCount();
    result = mutex.Wait(100);
    spent = GetTickCount() - before;
  }).join();
  EXPECT_EQ(kWaitTimeout, result);
  EXPECT_GE(spent, 84u);  // the tick advances in steps of about 16 ms
  EXPECT_TRUE(mutex.Release());
}

// A routine that takes the mutex and waits for an event nobody sets.
struct HoldForGood {
  UserMutex mutex;
  UniqueEvent never{CreateEvent(true, false)};
  std::atomic<bool> holding{false};
  static uint32_t QEN_STDCALL Routine(void* argument) {
    auto* work = static_cast<HoldForGood*>(argument);
    work->mutex.Wait(kInfinite);
    work->holding = true;
    WaitForSingleObject(work->never.get(), kInfinite);
    return 0;
  }
};

// An owner that ends holding it, before the next wait or during it, or that is terminated,
// hands it on as abandoned; the waiter owns it, once, and the next wait is an ordinary one.
TEST_F(SyncContract, UserMutexOwnerThatEndsAbandonsIt) {
  {
    UserMutex mutex;
    std::thread([&] { EXPECT_EQ(kWaitObject0, mutex.Wait(kInfinite)); }).join();
    EXPECT_EQ(kWaitAbandoned, mutex.Wait(1000));
    EXPECT_TRUE(mutex.Release());
    EXPECT_FALSE(mutex.Release());
    EXPECT_EQ(kWaitObject0, mutex.Wait(0));
    EXPECT_TRUE(mutex.Release());
  }
  {
    UserMutex mutex;
    std::atomic<bool> holding{false}, end{false};
    std::thread owner([&] {
      mutex.Wait(kInfinite);
      holding = true;
      while (!end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint32_t waited = 0, spent = 0;
    std::thread waiter([&] {
      const uint32_t before = GetTickCount();
      waited = mutex.Wait(10000);
      spent = GetTickCount() - before;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    end = true;
    owner.join();
    waiter.join();
    EXPECT_EQ(kWaitAbandoned, waited);
    EXPECT_LT(spent, 5000u);  // had when the owner ended, not when the time-out passed
  }
  {
    HoldForGood work;
    ASSERT_TRUE(work.never);
    UniqueThread thread(BeginThreadEx(&HoldForGood::Routine, &work, 0, nullptr));
    ASSERT_TRUE(thread);
    while (!work.holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(kWaitTimeout, work.mutex.Wait(0));
    EXPECT_TRUE(TerminateThread(thread.get(), 7));
    EXPECT_EQ(kWaitObject0, WaitForSingleObject(thread.get(), kInfinite));
    EXPECT_EQ(kWaitAbandoned, work.mutex.Wait(1000));
    EXPECT_TRUE(work.mutex.Release());
  }
}

// A release hands the mutex, kernel or user-mode, to a thread that waits for it without a
// time-out: the release wakes it.
TEST_F(SyncContract, AReleaseHandsTheMutexToAThreadWaitingForIt) {
  UserMutex user;
  UniqueMutex kernel(CreateMutex());
  ASSERT_TRUE(kernel);
  const struct {
    std::function<uint32_t(uint32_t)> wait;
    std::function<bool()> release;
  } kinds[] = {
      {[&](uint32_t ms) { return user.Wait(ms); }, [&] { return user.Release(); }},
      {[&](uint32_t ms) { return WaitForSingleObject(kernel.get(), ms); },
       [&] { return ReleaseMutex(kernel.get()); }},
  };
  for (const auto& kind : kinds) {
    ASSERT_EQ(kWaitObject0, kind.wait(0));
    std::atomic<bool> started{false};
    uint32_t got = kWaitFailed;
    std::thread waiter([&] {
      started = true;
      got = kind.wait(kInfinite);
      kind.release();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // in its wait, most likely
    EXPECT_TRUE(kind.release());
    waiter.join();
    EXPECT_EQ(kWaitObject0, got);
  }
}

TEST_F(SyncContract, CriticalSectionIsReentrantAndExcludes) {
  CriticalSection section;
  section.Enter();
  section.Enter();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    section.Enter();
    entered = true;
    section.Leave();
  });
  section.Leave();
  EXPECT_FALSE(entered.load());
  section.Leave();
  other.join();
  EXPECT_TRUE(entered.load());
}

}  // namespace
