#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Clock.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/Sync.h"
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
