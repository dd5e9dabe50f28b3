// The locks when the simulated Windows makes their calls fail or their waits time out.
#include <gtest/gtest.h>

#include "common/Lock.h"
#include "platform/Handle.h"
#include "platform/Sync.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

class LockFaultTest : public SimTest {};

// It takes no kernel object: what fails the kernel's mutex calls leaves it alone, armed for
// the next kernel call.
TEST_F(LockFaultTest, WinMutexMakesNoKernelCall) {
  sim::FailNext(sim::Op::kCreateMutex, platform::kErrorNotEnoughMemory);
  sim::FailNext(sim::Op::kWaitForSingleObject, platform::kErrorInvalidHandle);
  WinMutex mutex;
  {
    Lock guard(mutex, 10);
    EXPECT_TRUE(guard.IsLocked());
  }
  EXPECT_TRUE(mutex.Lock(0));
  mutex.Unlock();
  EXPECT_EQ(nullptr, platform::CreateMutex());
  platform::UniqueEvent event(platform::CreateEvent(true, true));
  EXPECT_EQ(platform::kWaitFailed, platform::WaitForSingleObject(event.get(), 0));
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
