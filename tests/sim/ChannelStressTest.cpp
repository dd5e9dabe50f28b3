// Several engine threads post while the host thread collects: every block arrives once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QEN.h"
#include "module/HostProtocol.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

class ChannelStressTest : public ImageTest {};

TEST_F(ChannelStressTest, NoBlockIsLostOrDoubled) {
  constexpr int kThreads = 4;
  constexpr int kPostsEach = 1500;
  CQENBase& module = Image().App().Module();
  std::multiset<std::string> received;
  // Posts need a queue and a known host thread, so the engines start only after the host thread
  // has set up both.
  std::atomic<bool> ready{false};
  std::thread host([&] {
    sim::CreateMessageQueue();
    SetReciveThreadID(platform::GetCurrentThreadId());
    ready = true;
    std::vector<char> buffer;
    for (int n = 0; n < kThreads * kPostsEach; ++n) {
      sim::PostedMessage message;
      ASSERT_TRUE(sim::GetMessage(&message, 10000));
      const uint32_t number = QEN_MessageNumber(message.wParam);
      // The probe gives the size and leaves the block in place; the second call below collects it.
      // A payload holds at least its prefix, so 0 would be an error.
      const int32_t size = GetModuleData(number, nullptr, 0, nullptr);
      ASSERT_GT(size, 0);
      buffer.resize(size);
      uint32_t length = 0;
      ASSERT_EQ(0, GetModuleData(number, buffer.data(), size, &length));
      received.emplace(buffer.data(), length);
    }
  });
  while (!ready) std::this_thread::yield();
  std::vector<std::thread> engines;
  for (int t = 0; t < kThreads; ++t) {
    engines.emplace_back([&, t] {
      for (int i = 0; i < kPostsEach; ++i) {
        // Sizes across every class the channel uses, each payload unique.
        std::string payload = std::to_string(t) + ":" + std::to_string(i) + ":";
        // The remainder is smaller than the room left after the prefix, so a payload ends at least
        // one byte below kMaxBlockBytes. For t = 0 and i = 1 the prefix "0:1:" has 4 bytes and 397
        // fill bytes follow, 401 in total.
        payload.resize(payload.size() + (i * 397 + t * 1009) % (kMaxBlockBytes - payload.size()),
                       static_cast<char>('a' + t));
        ASSERT_EQ(0, module.NotifyCorvale(kMessageEnforcement, kCommandReport, payload.data(),
                                          static_cast<uint32_t>(payload.size())));
      }
    });
  }
  for (auto& e : engines) e.join();
  // After this join the test may read received without a lock, since only the host thread wrote to
  // it.
  host.join();
  ASSERT_EQ(static_cast<size_t>(kThreads * kPostsEach), received.size());
  std::set<std::string> unique(received.begin(), received.end());
  // The multiset keeps duplicates and the set drops them, so equal sizes mean that no payload came
  // twice.
  EXPECT_EQ(received.size(), unique.size());
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPostsEach; i += 97) {
      const std::string prefix = std::to_string(t) + ":" + std::to_string(i) + ":";
      // A string sorts directly before the longer ones that begin with it, so lower_bound lands on
      // the payload if it arrived. The closing colon keeps "1:97:" from matching "1:970:".
      auto it = unique.lower_bound(prefix);
      EXPECT_TRUE(it != unique.end() && it->compare(0, prefix.size(), prefix) == 0) << prefix;
    }
  EXPECT_EQ(0u, module.PendingCount());
}

}  // namespace
