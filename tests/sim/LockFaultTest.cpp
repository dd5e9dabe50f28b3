// The locks when the simulated Windows makes their calls fail or their waits time out.
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "common/Lock.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

class LockFaultTest : public SimTest {};

TEST_F(LockFaultTest, WinMutexFailuresThrowWithTheWindowsCode) {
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

TEST_F(LockFaultTest, GuardWithATimeOutReleasesOnlyWhatItGot) {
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

}  // namespace
