/*
 * Checks how two lock types behave on abandonment, contention and timeouts, with real threads
 * wherever ownership matters.
 */
#include <gtest/gtest.h>

#include <thread>

#include "common/Exception.h"
#include "common/Lock.h"

using namespace corvalelib;

namespace {

TEST(WinLockTest, WinMutexTimesOutAndTakesOverAnAbandonedOwner) {
  WinMutex mutex;
  std::thread([&] { ASSERT_TRUE(mutex.Lock(0)); }).join();  // a real thread ends owning it
  EXPECT_TRUE(mutex.Lock(1000));
  EXPECT_EQ(1u, mutex.Abandoned());
  // Starts true, so the false expected below can only come from the second thread's Lock, which
  // waits while this thread owns the mutex.
  bool other = true;
  std::thread([&] { other = mutex.Lock(50); }).join();
  EXPECT_FALSE(other);
  mutex.Unlock();
}

TEST(WinLockTest, MutexTimedLockThrowsNotSupported) {
  Mutex mutex;
  try {
    mutex.Lock(100);
    FAIL();
  } catch (const CorvaleLibLockException& e) {
    EXPECT_EQ(50u, e.ErrorCode());
    EXPECT_EQ("Mutex::Lock Error! We dont support a timeout lock!", e.Message());
  }
}

}  // namespace
