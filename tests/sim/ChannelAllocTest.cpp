// A post that runs out of memory at any of its allocations, the trace line between taking the
// block and storing it among them: no block is lost and nothing reaches the host half made.
#include <gtest/gtest.h>

#include <new>

#include "QEN.h"
#include "module/HostProtocol.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tests/support/FailingNew.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

class ChannelAllocTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    sim::CreateMessageQueue();
    SetReciveThreadID(platform::GetCurrentThreadId());
    ModuleLog()->Config()->Setup(kLogTrace, kProviderFile, u"QEN.log", u"QEN");
  }
  void TearDown() override {
    FailAllocationAfter(-1);
    ImageTest::TearDown();
  }
  CQENBase& Module() { return Image().App().Module(); }
};

TEST_F(ChannelAllocTest, APostOutOfMemoryLosesNoBlock) {
  HeapBuffer& small = Module().Pool().Class(0);
  int failing = 0;
  for (;; ++failing) {
    const size_t posted = sim::PostedMessages().size();
    const size_t pending = Module().PendingCount();
    FailAllocationAfter(failing);
    int32_t result = -1;
    bool threw = false;
    try {
      result = Module().NotifyCorvale(kMessageReport, kCommandReport, "data", 4);
    } catch (...) {  // out of memory, or the pool's own exception for a block it has not
      threw = true;
    }
    if (!AllocationFailed()) {  // every allocation made: it posted
      ASSERT_EQ(0, result);
      break;
    }
    if (threw || result != 0) {
      // Refused: nothing announced, the block back in its class.
      ASSERT_EQ(posted, sim::PostedMessages().size()) << "allocation " << failing;
      ASSERT_EQ(pending, Module().PendingCount()) << "allocation " << failing;
      ASSERT_EQ(small.BlockCount() - pending, small.FreeCount()) << "allocation " << failing;
    } else {
      // Posted despite the failure (a log line lost): announced and waiting, as any post.
      ASSERT_EQ(posted + 1, sim::PostedMessages().size()) << "allocation " << failing;
      ASSERT_EQ(pending + 1, Module().PendingCount()) << "allocation " << failing;
    }
  }
  EXPECT_GT(failing, 0);
}

}  // namespace
