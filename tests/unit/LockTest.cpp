/*
 * Exercises the lock classes and the library exception against the simulated platform. API
 * failures and timeouts are queued in the simulator just before the call that should meet them,
 * and contention comes from short-lived threads joined at once, so the order of events is fixed.
 * Thrown lock exceptions are checked for both text and error code.
 */
#include <gtest/gtest.h>

#include <thread>

#include "common/Exception.h"
#include "common/Lock.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/unit/SimFixture.h"

using namespace corvalelib;

namespace {

class LockTest : public SimTest {};

TEST_F(LockTest, MutexRefusesTimedLocks) {
  Mutex mutex;
  // The three values stand for no wait, a finite one and an endless one, and all are refused.
  for (uint32_t timeout : {0u, 15000u, platform::kInfinite}) {
    try {
      mutex.Lock(timeout);
      FAIL() << "no exception for " << timeout;
    } catch (const CorvaleLibLockException& e) {
      EXPECT_EQ("Mutex::Lock Error! We dont support a timeout lock!", e.Message());
      EXPECT_EQ(50u, e.ErrorCode());
      EXPECT_STREQ("Corvale Common Lib", e.GetLibraryName());
      EXPECT_NE(std::string::npos, e.SourceFile().find("Lock.cpp"));
    }
  }
  Lock outer(mutex);
  Lock inner(mutex);  // re-entrant for its owner
  EXPECT_TRUE(inner.IsLocked());
}

TEST_F(LockTest, WinMutexTimesOutAndTakesOverAnAbandonedOwner) {
  WinMutex mutex;
  std::thread([&] { ASSERT_TRUE(mutex.Lock(0)); }).join();  // ends without unlocking
  // Abandonment is counted when the next owner gets the mutex, so it is still 0 here and 1 inside
  // the guard.
  EXPECT_EQ(0u, mutex.Abandoned());
  {
    Lock guard(mutex, 1000);
    EXPECT_TRUE(guard.IsLocked());
    EXPECT_EQ(1u, mutex.Abandoned());
    bool other = true;
    // The attempt needs a second thread, since a Windows mutex lets the thread that owns it lock
    // it again.
    std::thread([&] { other = mutex.Lock(20); }).join();
    EXPECT_FALSE(other);
  }
  bool other = false;
  std::thread([&] {
    other = mutex.Lock(20);
    mutex.Unlock();
  }).join();
  EXPECT_TRUE(other);
}

TEST_F(LockTest, WinMutexFailuresThrowWithTheWindowsCode) {
  sim::FailNext(sim::Op::kCreateMutex, platform::kErrorNotEnoughMemory);
  try {
    WinMutex mutex;
    FAIL();
  } catch (const CorvaleLibLockException& e) {
    EXPECT_EQ("WinMutex::WinMutex Error! Can not create mutex!", e.Message());
    EXPECT_EQ(platform::kErrorNotEnoughMemory, e.ErrorCode());
  }
  WinMutex mutex;
  sim::FailNext(sim::Op::kWaitForSingleObject, platform::kErrorInvalidHandle);
  try {
    Lock guard(mutex, 10);
    FAIL();
  } catch (const CorvaleLibLockException& e) {
    EXPECT_EQ("WinMutex::Lock Error!", e.Message());
    EXPECT_EQ(platform::kErrorInvalidHandle, e.ErrorCode());
  }
  Lock guard(mutex, 10);  // nothing was left locked
  EXPECT_TRUE(guard.IsLocked());
}

TEST_F(LockTest, GuardWithATimeOutReleasesOnlyWhatItGot) {
  WinMutex mutex;
  sim::TimeOutNextWaits(1);
  {
    Lock guard(mutex, 10);
    EXPECT_FALSE(guard.IsLocked());
  }
  {
    Lock guard(mutex, 10);
    EXPECT_TRUE(guard.IsLocked());
  }
}

TEST_F(LockTest, LibExceptionKeepsItsMessageInCodePage936) {
  const LibException e(u"模块ID不符合通信规范", "ModuleBase.cpp", 12);
  // Nine Chinese characters at two bytes each plus the two ASCII letters make 20 bytes.
  EXPECT_EQ("\xC4\xA3\xBF\xE9ID\xB2\xBB\xB7\xFB\xBA\xCF\xCD\xA8\xD0\xC5\xB9\xE6\xB7\xB6",
            e.Message());
  EXPECT_EQ(u"模块ID不符合通信规范", MessageText(e));
  EXPECT_EQ(12, e.Line());
}

}  // namespace
