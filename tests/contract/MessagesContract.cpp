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

}  // namespace
