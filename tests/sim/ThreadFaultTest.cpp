// The thread wrapper where the sim's control panel is needed: failing calls, the debugger, and
// the polls and waits measured on the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "common/Thread.h"
#include "common/log/LogConfig.h"
#include "platform/Clock.h"
#include "platform/LastError.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

constexpr uint32_t kHour = 3600000;

// Waits for a stop (on the clock: an hour at a time), naps 500 ms, then says it is done. The flag
// lives outside the wrapper, which may be gone when the body ends.
class NappingThread : public WinThread {
 public:
  explicit NappingThread(std::atomic<bool>* done) : done(done) {}
  ~NappingThread() override { StopAndJoin(); }
  int32_t ThreadStart() override {
    while (!WaitStop(kHour)) {
    }
    std::atomic<bool>* flag = done;
    platform::Sleep(500);
    *flag = true;
    return 0;
  }

 private:
  std::atomic<bool>* done;
};

class ThreadFaultTest : public ImageTest {};

TEST_F(ThreadFaultTest, AThreadThatCannotBeCreatedIsLoggedAsCritical) {
  std::atomic<bool> done{false};
  NappingThread thread(&done);
  sim::FailNext(sim::Op::kCreateThread, platform::kErrorNotEnoughMemory);
  EXPECT_FALSE(thread.Start());
  EXPECT_EQ(nullptr, thread.Handle());
  EXPECT_EQ(0u, thread.ThreadId());
  const std::string line = "\t[C] Thread.cpp:";
  EXPECT_TRUE(LogHas(line)) << LogBytes();
  EXPECT_TRUE(LogHas("(corvalelib::WinThread::Start){" +
                     std::to_string(platform::GetCurrentThreadId()) +
                     "}:\tCan not create thread!\r\n"))
      << LogBytes();
  EXPECT_FALSE(LogHas("New Thread Created"));
  EXPECT_TRUE(thread.Join(0));
}

TEST_F(ThreadFaultTest, JoinWaitsForTheThreadEvenWhenItsExitCodeCannotBeRead) {
  std::atomic<bool> done{false};
  NappingThread thread(&done);
  ASSERT_TRUE(thread.Start());
  thread.Stop();
  sim::FailNext(sim::Op::kGetExitCodeThread, platform::kErrorAccessDenied);
  EXPECT_FALSE(thread.Join(1000));
  EXPECT_EQ(platform::kErrorAccessDenied, platform::GetLastError());
  EXPECT_TRUE(done.load());  // the body ended before the wrapper let it go
  EXPECT_EQ(nullptr, thread.Handle());
}

TEST_F(ThreadFaultTest, AFailedTerminationIsTheJoinsError) {
  std::atomic<bool> done{false};
  NappingThread thread(&done);
  ASSERT_TRUE(thread.Start());
  // No stop: the body waits for one until the join gives up.
  sim::FailNext(sim::Op::kTerminateThread, platform::kErrorAccessDenied);
  EXPECT_FALSE(thread.Join(1000));
  EXPECT_EQ(platform::kErrorAccessDenied, platform::GetLastError());
  // The thread runs on; a stop ends it.
  thread.Stop();
  for (int i = 0; i < 20000 && !done; ++i) {
    platform::Sleep(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(done.load());
}

TEST_F(ThreadFaultTest, AWrapperNamesItsConstructingThreadForADebugger) {
  struct Case {
    bool debugger;
    size_t names;
    uint64_t slept;
  };
  for (const Case& c : {Case{false, 0, 0}, Case{true, 1, 10}}) {
    SCOPED_TRACE(c.debugger);
    sim::Reset();
    sim::SetDebuggerPresent(c.debugger);
    { CommonConfig config; }
    const auto names = sim::ThreadNamesRaised();
    ASSERT_EQ(c.names, names.size());
    for (const sim::ThreadName& name : names) {
      EXPECT_EQ("WinThread", name.name);
      EXPECT_EQ(platform::GetCurrentThreadId(), name.threadId);
    }
    EXPECT_EQ(c.slept, sim::SleptMilliseconds());  // the pause before the name
  }
}

TEST_F(ThreadFaultTest, WaitStartedPollsEvery100MsOfTheClock) {
  struct Case {
    uint32_t timeout;
    uint64_t slept;
  };
  const Case cases[] = {{0, 0}, {100, 100}, {250, 300}, {1000, 1000}};
  std::atomic<bool> done{false};
  NappingThread never(&done);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    sim::Reset();
    const uint32_t before = platform::GetTickCount();
    EXPECT_FALSE(never.WaitStarted(c.timeout));
    EXPECT_EQ(c.slept, sim::SleptMilliseconds());
    EXPECT_EQ(before + c.slept, platform::GetTickCount());
  }
}

TEST_F(ThreadFaultTest, WithoutItsStopEventWaitStopStillPausesAndSeesAStop) {
  std::atomic<bool> done{false};
  sim::FailNext(sim::Op::kCreateEvent, platform::kErrorNotEnoughMemory);
  NappingThread thread(&done);
  const uint32_t before = platform::GetTickCount();
  EXPECT_FALSE(thread.WaitStop(250));
  EXPECT_EQ(before + 250, platform::GetTickCount());
  // The body pauses an hour at a time: it sees the stop within a slice of its pause.
  ASSERT_TRUE(thread.Start());
  thread.Stop();
  EXPECT_TRUE(thread.Join(1000));
  EXPECT_TRUE(done.load());
}

// The watcher follows the host's clock: it polls again once the host's time has moved 2 s on.
TEST_F(ThreadFaultTest, TheWatcherPollsEveryTwoSecondsOfTheHostsTime) {
  LogConfig& config = Image().Config();
  const std::string path = sim::HostPath(LogConfig::kConfigFilePath);
  auto write = [&](const char* text, int64_t second) {
    {
      std::FILE* file = std::fopen(path.c_str(), "wb");
      ASSERT_NE(nullptr, file);
      std::fputs(text, file);
      std::fclose(file);
    }
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(second));
  };
  auto wnd = [&] {
    std::u16string value;
    return config.GetValue(u"wnd", &value) == 0 ? value : u"";
  };
  write("[QEN]\r\nwnd=First\r\n", 1);
  // Nothing moves the clock until the watcher has polled once and paused: it wakes 2 s on.
  const uint32_t start = platform::GetTickCount();
  ASSERT_TRUE(config.Start());
  while (wnd() != u"First") std::this_thread::sleep_for(std::chrono::milliseconds(1));
  write("[QEN]\r\nwnd=Second\r\n", 2);
  // A wait on the watcher waits until it is asleep, then ends at once as its wake-up is later.
  EXPECT_EQ(platform::kWaitTimeout,
            platform::WaitForSingleObject(config.Handle(), LogConfig::kPollIntervalMs - 1));
  EXPECT_EQ(start + LogConfig::kPollIntervalMs - 1, platform::GetTickCount());
  EXPECT_EQ(u"First", wnd());  // no poll before its wake-up
  // The clock reaches its wake-up and goes no further: it polls then, or moves the clock itself
  // to a later wake-up.
  platform::Sleep(1);
  while (wnd() != u"Second") std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(start + LogConfig::kPollIntervalMs, platform::GetTickCount());
  config.Stop();
  EXPECT_TRUE(config.Join(LogConfig::kStopJoinMs));
}

}  // namespace
