#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/LastError.h"
#include "platform/Messages.h"
#include "platform/Thread.h"
#include "platform/Types.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

class MessagesContract : public testing::Test {
 protected:
  void SetUp() override { contract::ResetPlatform(); }
};

TEST_F(MessagesContract, PostsReachAThreadWithAQueueInOrder) {
  contract::CreateMessageQueue();
  const uint32_t self = GetCurrentThreadId();
  ASSERT_TRUE(PostThreadMessage(self, 1327, 0xFFFF0002u, 0x16));
  ASSERT_TRUE(PostThreadMessage(self, 1325, 0x00070003u, 0x15));
  contract::Message first, second;
  ASSERT_TRUE(contract::TakeMessage(&first, 1000));
  ASSERT_TRUE(contract::TakeMessage(&second, 1000));
  EXPECT_EQ(1327u, first.message);
  EXPECT_EQ(0xFFFF0002u, first.wParam);
  EXPECT_EQ(0x16, first.lParam);
  EXPECT_EQ(1325u, second.message);
  EXPECT_EQ(0x00070003u, second.wParam);
  contract::Message none;
  EXPECT_FALSE(contract::TakeMessage(&none, 20));
}

TEST_F(MessagesContract, PostsFromAnotherThreadArrive) {
  contract::CreateMessageQueue();
  const uint32_t self = GetCurrentThreadId();
  bool posted = false;
  std::thread([&] { posted = PostThreadMessage(self, 1329, 2, 0); }).join();
  ASSERT_TRUE(posted);
  contract::Message message;
  ASSERT_TRUE(contract::TakeMessage(&message, 1000));
  EXPECT_EQ(1329u, message.message);
}

// A host that stops taking its messages loses the ones beyond the quota; Wine has none, so there
// the post beyond it is taken.
TEST_F(MessagesContract, AQueueHoldsTenThousandPosts) {
  constexpr uint32_t kQuota = 10000;
  contract::CreateMessageQueue();
  const uint32_t self = GetCurrentThreadId();
  for (uint32_t i = 0; i < kQuota; ++i) ASSERT_TRUE(PostThreadMessage(self, 1327, i, 0)) << i;
  SetLastError(0);
  const bool beyond = PostThreadMessage(self, 1327, kQuota, 0);
  if (contract::QueueHasPostQuota()) {
    EXPECT_FALSE(beyond);
    EXPECT_EQ(kErrorNotEnoughQuota, GetLastError());
  } else {
    EXPECT_TRUE(beyond);
  }
  contract::Message message;
  ASSERT_TRUE(contract::TakeMessage(&message, 1000));
  EXPECT_EQ(0u, message.wParam);
  EXPECT_TRUE(PostThreadMessage(self, 1327, kQuota + 1, 0));  // taking one made room
  uint32_t taken = 1;
  uintptr_t last = 0;
  while (contract::TakeMessage(&message, 0)) {
    EXPECT_EQ(1327u, message.message);
    last = message.wParam;
    ++taken;
  }
  EXPECT_EQ(kQuota + (beyond ? 2 : 1), taken);
  EXPECT_EQ(kQuota + 1, last);
}

// Thread 0 is left out: Windows refuses it with ERROR_INVALID_THREAD_ID, Wine accepts it.
TEST_F(MessagesContract, RefusesAThreadWithoutAQueue) {
  std::atomic<uint32_t> queueless{0};
  std::atomic<bool> done{false};
  std::thread other([&] {
    queueless = GetCurrentThreadId();
    while (!done) std::this_thread::yield();
  });
  while (queueless == 0) std::this_thread::yield();
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessage(queueless, 1327, 0, 0));
  EXPECT_EQ(kErrorInvalidThreadId, GetLastError());
  done = true;
  other.join();
}

// The queue goes with its thread: a host thread that has ended takes no more posts. Windows
// refuses it as a thread without a queue; Wine says ERROR_INVALID_PARAMETER.
TEST_F(MessagesContract, RefusesAThreadThatHasEnded) {
  uint32_t ended = 0;
  std::thread([&] {
    contract::CreateMessageQueue();
    ended = GetCurrentThreadId();
    ASSERT_TRUE(PostThreadMessage(ended, 1327, 0, 0));
  }).join();
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessage(ended, 1327, 0, 0));
  EXPECT_EQ(contract::EndedThreadPostError(), GetLastError());
}

}  // namespace
