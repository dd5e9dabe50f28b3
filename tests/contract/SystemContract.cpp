/*
 * Checks the thread's last error, thread ids, the clock, debug output, and windows that are found
 * by title and sent data. The tests share no state beyond the platform reset in SetUp. Where an
 * effect lands outside the caller, as with debug output and window messages, the test reads back
 * what the contract helpers recorded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/LastError.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

class SystemContract : public testing::Test {
 protected:
  void SetUp() override { contract::ResetPlatform(); }
};

TEST_F(SystemContract, LastErrorBelongsToTheThread) {
  // Forces the order: the other thread sets 5, this one sets 1234, then the other reads. With a
  // shared last error it would see 1234. The plain variable seen is read only after the join.
  std::atomic<int> step{0};
  uint32_t seen = 0;
  std::thread other([&] {
    SetLastError(5);
    step = 1;
    while (step != 2) std::this_thread::yield();
    seen = GetLastError();
  });
  while (step != 1) std::this_thread::yield();
  SetLastError(1234);
  EXPECT_EQ(1234u, GetLastError());
  step = 2;
  other.join();
  EXPECT_EQ(5u, seen);
}

TEST_F(SystemContract, ThreadIdsAreStableAndDistinct) {
  const uint32_t self = GetCurrentThreadId();
  EXPECT_NE(0u, self);
  EXPECT_EQ(self, GetCurrentThreadId());
  uint32_t other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(0u, other);
  EXPECT_NE(self, other);
}

TEST_F(SystemContract, LocalTimeFieldsAreInRange) {
  const SystemTime t = GetLocalTime();
  EXPECT_GE(t.year, 2020);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_LE(t.dayOfWeek, 6);
  EXPECT_LE(t.hour, 23);
  EXPECT_LE(t.minute, 59);
  EXPECT_LE(t.second, 59);
  EXPECT_LE(t.milliseconds, 999);
  const uint32_t before = GetTickCount();
  Sleep(60);
  // A tick count may lag by one step at either end, so a sleep of 60 ms can show as about 44. The
  // unsigned difference stays right when the count wraps.
  EXPECT_GE(GetTickCount() - before, 40u);  // the tick advances in steps of about 16 ms
  // Local time goes on with the tick count (across midnight the difference is negative).
  const SystemTime after = GetLocalTime();
  // Milliseconds since midnight: 12:34:56.789 gives 45296789.
  auto ms = [](const SystemTime& s) {
    return ((s.hour * 60 + s.minute) * 60 + s.second) * 1000 + s.milliseconds;
  };
  const int moved = ms(after) - ms(t);
  // From 23:59:59.980 to 00:00:00.040 the difference is -86399940, which the second condition lets
  // pass.
  EXPECT_TRUE(moved >= 40 || moved < 0) << moved;
}

// Without a debugger the output still reaches a listener; the log's debugger sink stays unused
// because IsDebuggerPresent says so.
TEST_F(SystemContract, DebugOutputReachesAListenerWithoutADebugger) {
  EXPECT_FALSE(IsDebuggerPresent());
  OutputDebugString(u"QEN contract line\n");
  const std::vector<std::u16string> seen = contract::DebugOutputSeen();
  // Must come before the loop, which would pass on an empty list without checking a thing.
  ASSERT_FALSE(seen.empty());
  for (const std::u16string& text : seen) EXPECT_EQ(u"QEN contract line\n", text);
}

TEST_F(SystemContract, FindWindowMatchesTheWholeTitleInAnyCase) {
  const std::u16string title = u"QEN Viewer \u00C4\u00D6 \u0416\u03A3";
  WindowHandle window = contract::CreateTitledWindow(title, 1);
  ASSERT_NE(nullptr, window);
  struct Case {
    const char* name;
    std::u16string title;
    bool found;
  };
  // The title has to match in full: neither a prefix nor a trailing blank finds the window.
  const Case cases[] = {
      {"the title", title, true},
      {"lower case, letters beyond ASCII too", u"qen viewer \u00E4\u00F6 \u0436\u03C3", true},
      {"upper case", u"QEN VIEWER \u00C4\u00D6 \u0416\u03A3", true},
      {"its beginning", u"QEN Viewer", false},
      {"a blank more", title + u" ", false},
      {"no such title", u"QEN contract: no window has this title", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.found ? window : nullptr, FindWindowByTitle(c.title.c_str()));
  }
  contract::DestroyTitledWindow(window);
  EXPECT_EQ(nullptr, FindWindowByTitle(title.c_str()));
}

TEST_F(SystemContract, CopyDataReachesTheWindowFoundByTitle) {
  WindowHandle window = contract::CreateTitledWindow(u"QEN Contract Viewer", 1);
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(window, FindWindowByTitle(u"QEN Contract Viewer"));
  EXPECT_EQ(window, FindWindowByTitle(u"qen contract viewer"));  // titles match in any case
  const char16_t text[] = u"line";
  // The size is in bytes: four characters of two bytes each, without the terminator.
  EXPECT_EQ(1, SendCopyData(window, 0, text, 8));
  const auto received = contract::CopyDataReceived(window);
  ASSERT_EQ(1u, received.size());
  // Compared by length, since the zero high bytes would end a C string after its first letter.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), 8), received[0].bytes);
  contract::DestroyTitledWindow(window);
  EXPECT_EQ(nullptr, FindWindowByTitle(u"QEN Contract Viewer"));
}

}  // namespace
