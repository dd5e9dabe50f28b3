// A host's other thread notifying (and repeating its start-up calls) while its cycle thread runs
// test cycles, on the sim; run under ThreadSanitizer (the tsan preset), which fails the program
// on any data race it sees, and under ASan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "QEN.h"
#include "platform/Thread.h"
#include "tests/support/ScenarioFixture.h"

namespace {

const std::u16string kTextNotInstalled = u"在您的计算机上未检测到任何防病毒软件!";

using ConcurrencyTest = ScenarioTest;

TEST_F(ConcurrencyTest, NotificationsDuringAThousandCycles) {
  // No product: every cycle that runs finds violation 1, sets its text and prohibits.
  Start();
  constexpr int kCycles = 1000;
  constexpr int kExitAfter = 900;
  std::atomic<int> cycles{0};
  std::set<std::u16string> copied;  // what 1427 handed out
  const host::ModuleApi& api = Module().Api();
  const uint32_t cycleThread = platform::GetCurrentThreadId();

  std::thread host([&] {
    // A round of notifications per cycle, each round into the cycle that runs meanwhile: the
    // log's lock, which every line takes, makes a host that never pauses starve the cycles.
    for (int seen = 0; seen < kExitAfter; seen = cycles.load()) {
      while (cycles.load() == seen) std::this_thread::yield();
      char16_t buffer[256];
      api.notifyModule(CORVALE_NOTIFY_GET_VIOLATE_INFO, reinterpret_cast<uintptr_t>(buffer),
                       std::size(buffer));
      copied.insert(buffer);
      uint32_t cell = 0;
      api.notifyModule(1327, reinterpret_cast<uintptr_t>(&cell), 0);
      EXPECT_EQ(1u, cell);
      api.notifyModule(CORVALE_NOTIFY_OFFLINE, 0, 0);
      api.notifyModule(CORVALE_NOTIFY_ONLINE, 0, 0);
      api.notifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 1, 0);
      api.notifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 2, 0);
      // The start-up calls again, with the values they had: the posts read both.
      api.notifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 0, 0);
      api.setReciveThreadId(cycleThread);
    }
    api.notifyModule(CORVALE_NOTIFY_MODULE_EXIT, 0, 0);
  });
  for (int i = 0; i < kCycles; ++i) {
    api.testRule();
    Requests();  // the queue's quota stays far away
    cycles.fetch_add(1);
    // A host's message loop pauses between cycles; the round's 1427 may land in the pause,
    // while the violation's text is set.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  host.join();

  // Each copy is a whole text: none, or the one violation's.
  for (const std::u16string& text : copied)
    EXPECT_TRUE(text.empty() || text == kTextNotInstalled) << coretest::Utf8(text);
  EXPECT_TRUE(copied.count(kTextNotInstalled));
  // The exit came: the cycles after it are refused.
  EXPECT_TRUE(Cycle().empty());
  EXPECT_TRUE(Logged("UnInitialzed Or Module has already exited!"));
}

}  // namespace
