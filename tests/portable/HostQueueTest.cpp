// The host thread's queue as qenhost and the tests read it through the host seam.
#include <gtest/gtest.h>

#include <cstdint>

#include "QEN.h"
#include "platform/Messages.h"
#include "platform/Thread.h"
#include "tests/support/CoreTest.h"
#include "tools/host/Host.h"

namespace {

using HostQueueTest = CoreTest;

TEST_F(HostQueueTest, MessagesComeInTheOrderPostedWithTheirParameters) {
  host::StartQueue();
  const host::Message posted[] = {
      {QEN_MESSAGE_REPORT, 0x00070002u, 0x15},
      {QEN_MESSAGE_ENFORCEMENT, 0xFFFF7FFFu, -1},
      {QEN_MESSAGE_CLIENT_DIALOG, 0, 0},
  };
  const uint32_t self = platform::GetCurrentThreadId();
  for (const host::Message& m : posted)
    ASSERT_TRUE(platform::PostThreadMessage(self, m.message, m.wParam, m.lParam));
  for (const host::Message& m : posted) {
    host::Message taken{};
    ASSERT_TRUE(host::TakeMessage(&taken)) << m.message;
    EXPECT_EQ(m.message, taken.message);
    EXPECT_EQ(m.wParam, taken.wParam);
    EXPECT_EQ(m.lParam, taken.lParam);
  }
  host::Message none{};
  EXPECT_FALSE(host::TakeMessage(&none));
}

// A host that loads the module again on the same thread must not read the last one's requests.
TEST_F(HostQueueTest, StartingTheQueueDropsWhatWaitsInIt) {
  host::StartQueue();
  ASSERT_TRUE(
      platform::PostThreadMessage(platform::GetCurrentThreadId(), QEN_MESSAGE_REPORT, 2, 5));
  host::StartQueue();
  host::Message stale{};
  EXPECT_FALSE(host::TakeMessage(&stale));
}

}  // namespace
