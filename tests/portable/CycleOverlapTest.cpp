// A host that breaks the one-cycle-at-a-time rule: a second TestRule, or the module's exit,
// while a cycle is held in the middle of its Security Center query. On both seams: natively on
// the sim, under Wine through QEN.dll with the scripted classes behind real COM.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "QEN.h"
#include "platform/Thread.h"
#include "tests/support/ScenarioFixture.h"

using namespace scenario;

namespace {

class CycleOverlapTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    if (HasFatalFailure()) return;
    Start();
    AddProduct(u"Sentinel Antivirus", kStateActive);
  }
  // Where the message stands among the messages of the last step; the end when it is not there.
  size_t PositionOf(const std::string& message) const {
    const std::vector<std::string> messages = LoggedMessages();
    return std::find(messages.begin(), messages.end(), message) - messages.begin();
  }
  // Waits for a line of another thread, as long as a slow machine may need.
  bool WaitForLine(const std::string& text) const {
    for (int i = 0; i < 10000; ++i) {
      if (LogHas(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST_F(CycleOverlapTest, ASecondTestRuleIsRefusedWhileACycleRuns) {
  std::atomic<bool> held{false};
  std::thread second;
  bool returnedWhileHeld = false;
  Script().OnQuery([&](std::u16string_view) {
    if (held.exchange(true)) return;
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    second = std::thread([&, done = std::move(done)]() mutable {
      Module().Api().testRule();
      done.set_value();
    });
    // A second call that waited for this cycle instead of being refused would not return here.
    returnedWhileHeld = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  // The held cycle ends as it would alone: one verdict, one post.
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
  second.join();
  EXPECT_TRUE(returnedWhileHeld);
  const std::vector<std::string> messages = LoggedMessages();
  const std::string refusal = "Another test cycle is running on thread " +
                              std::to_string(platform::GetCurrentThreadId()) + ", Ignore TestRule!";
  EXPECT_EQ(1, std::count(messages.begin(), messages.end(), refusal));
  EXPECT_EQ(1, std::count(messages.begin(), messages.end(), "End Test Rule, No Violation!"));

  // The claim went with the cycle: the next cycle, on another thread, runs.
  Script().OnQuery(nullptr);
  std::thread([&] { Module().Api().testRule(); }).join();
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Requests());
}

TEST_F(CycleOverlapTest, ModuleExitWaitsForTheRunningCycle) {
  std::thread exiting;
  bool held = false;
  Script().OnQuery([&](std::u16string_view) {
    if (held) return;
    held = true;
    exiting = std::thread([&] { Module().Api().notifyModule(CORVALE_NOTIFY_MODULE_EXIT, 0, 0); });
    // The exit has begun; time for it to drop the connections, were it not to wait.
    ASSERT_TRUE(WaitForLine("Begin To Exit!"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  const std::vector<std::string> requests = Cycle();
  exiting.join();
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, requests);
  EXPECT_LT(PositionOf("End Test Rule, No Violation!"), PositionOf("Exit Completed!"));
  EXPECT_LT(PositionOf("Exit Completed!"), LoggedMessages().size());

  EXPECT_TRUE(Cycle().empty());
  EXPECT_TRUE(Logged("UnInitialzed Or Module has already exited!"));
}

}  // namespace
