// The simulated Windows' own rules, which no Windows shows: the virtual clock, where its paths
// land on the host, and the bound of its read-back.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Handle.h"
#include "platform/Messages.h"
#include "platform/Sync.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using platform::SystemTime;

namespace {

constexpr uint32_t kHour = 3600000;
constexpr uint32_t kDay = 24 * kHour;

std::string Show(const SystemTime& t) {
  char text[64];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u (%u) %02u:%02u:%02u.%03u", t.year, t.month,
                t.day, t.dayOfWeek, t.hour, t.minute, t.second, t.milliseconds);
  return text;
}

class VirtualClockTest : public SimTest {};

TEST_F(VirtualClockTest, StartsAtItsBootTimeAndSleepsThroughADayAtOnce) {
  EXPECT_EQ(sim::kStartTicks, platform::GetTickCount());
  EXPECT_EQ(Show(sim::kStartTime), Show(platform::GetLocalTime()));
  // The engine's repair pause, all day long.
  for (uint32_t slept = 0; slept < kDay; slept += 500) platform::Sleep(500);
  EXPECT_EQ(sim::kStartTicks + kDay, platform::GetTickCount());
  EXPECT_EQ(Show(SystemTime{2024, 1, 2, 2, 8, 0, 0, 0}), Show(platform::GetLocalTime()));
  EXPECT_EQ(uint64_t{kDay}, sim::SleptMilliseconds());
}

TEST_F(VirtualClockTest, LocalTimeRollsOverDaysMonthsAndYears) {
  struct Case {
    SystemTime set;
    uint32_t sleep;
    SystemTime then;
  };
  const Case cases[] = {
      {{2023, 12, 0, 31, 23, 59, 59, 500}, 500, {2024, 1, 1, 1, 0, 0, 0, 0}},
      {{2024, 2, 3, 28, 23, 0, 0, 0}, kHour, {2024, 2, 4, 29, 0, 0, 0, 0}},  // a leap year
      {{2024, 2, 4, 29, 12, 0, 0, 0}, 12 * kHour, {2024, 3, 5, 1, 0, 0, 0, 0}},
      {{2100, 2, 0, 28, 23, 59, 59, 999}, 1, {2100, 3, 1, 1, 0, 0, 0, 0}},   // a century is not
      {{2000, 2, 1, 28, 12, 0, 0, 0}, kDay, {2000, 2, 2, 29, 12, 0, 0, 0}},  // unless by 400
      {{2024, 1, 3, 31, 8, 30, 0, 0}, 30 * kDay, {2024, 3, 5, 1, 8, 30, 0, 0}},
      {{2038, 1, 2, 19, 3, 14, 7, 0}, 40 * kDay, {2038, 2, 0, 28, 3, 14, 7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.set));
    sim::SetLocalTime(SystemTime{c.set.year, c.set.month, 6, c.set.day, c.set.hour, c.set.minute,
                                 c.set.second, c.set.milliseconds});
    EXPECT_EQ(Show(c.set), Show(platform::GetLocalTime()));  // the day of week is computed
    platform::Sleep(c.sleep);
    EXPECT_EQ(Show(c.then), Show(platform::GetLocalTime()));
  }
}

TEST_F(VirtualClockTest, TickCountWrapsAfter49Days) {
  sim::SetTickCount(0xFFFFFF00u);
  platform::Sleep(0x200);
  EXPECT_EQ(0x100u, platform::GetTickCount());
}

TEST_F(VirtualClockTest, LocalTimeIsUtcLessTheBias) {
  struct Case {
    int32_t bias;
    SystemTime local;
    SystemTime utc;
  };
  const Case cases[] = {
      {0, {2024, 6, 6, 1, 8, 0, 0, 0}, {2024, 6, 6, 1, 8, 0, 0, 0}},
      {-480, {2024, 1, 1, 1, 4, 0, 0, 0}, {2023, 12, 0, 31, 20, 0, 0, 0}},  // China
      {300, {2024, 2, 4, 29, 22, 30, 0, 0}, {2024, 3, 5, 1, 3, 30, 0, 0}},  // US Eastern
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bias);
    sim::SetTimeZoneBias(c.bias);
    sim::SetLocalTime(c.local);
    EXPECT_EQ(Show(c.utc), Show(sim::UtcTime()));
    EXPECT_EQ(Show(c.local), Show(platform::GetLocalTime()));
  }
  // Another zone changes the local clock, not UTC.
  sim::SetTimeZoneBias(0);
  EXPECT_EQ(Show(cases[2].utc), Show(platform::GetLocalTime()));
  EXPECT_EQ(Show(cases[2].utc), Show(sim::UtcTime()));
}

TEST_F(VirtualClockTest, WaitsOnAMutexAnotherThreadHolds) {
  platform::UniqueMutex mutex(platform::CreateMutex());
  ASSERT_TRUE(mutex);
  const uint32_t start = platform::GetTickCount();
  // A holder that runs releases in real time, and no virtual time passes.
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    ASSERT_EQ(platform::kWaitObject0, platform::WaitForSingleObject(mutex.get(), 0));
    held = true;
    while (!release) std::this_thread::yield();
    platform::ReleaseMutex(mutex.get());
  });
  while (!held) std::this_thread::yield();
  std::thread releaser([&] { release = true; });
  EXPECT_EQ(platform::kWaitObject0, platform::WaitForSingleObject(mutex.get(), 15000));
  releaser.join();
  holder.join();
  EXPECT_EQ(start, platform::GetTickCount());
  // A holder blocked outside the sim: the wait takes its time-out, and so does the clock.
  uint32_t result = 0;
  std::thread([&] { result = platform::WaitForSingleObject(mutex.get(), 30); }).join();
  EXPECT_EQ(platform::kWaitTimeout, result);
  EXPECT_EQ(start + 30, platform::GetTickCount());
  // A forced time-out is a fault: the clock stays.
  sim::TimeOutNextWaits(1);
  std::thread([&] { result = platform::WaitForSingleObject(mutex.get(), 15000); }).join();
  EXPECT_EQ(platform::kWaitTimeout, result);
  EXPECT_EQ(start + 30, platform::GetTickCount());
  EXPECT_TRUE(platform::ReleaseMutex(mutex.get()));
}

// A thread of the module that sleeps holding a mutex: a host's wait needs no real time, so
// hours pass at once (a real wait would outlast the test).
TEST_F(VirtualClockTest, AWaitOnAFollowingSleeperMovesTheClock) {
  platform::UniqueMutex mutex(platform::CreateMutex());
  ASSERT_TRUE(mutex);
  const uint32_t start = platform::GetTickCount();
  std::atomic<bool> held{false};
  std::thread sleeper([&] {
    sim::FollowVirtualClock();
    ASSERT_EQ(platform::kWaitObject0, platform::WaitForSingleObject(mutex.get(), 0));
    held = true;
    platform::Sleep(10 * kHour);
    platform::ReleaseMutex(mutex.get());
  });
  while (!held) std::this_thread::yield();
  EXPECT_EQ(platform::kWaitTimeout, platform::WaitForSingleObject(mutex.get(), kHour));
  EXPECT_EQ(start + kHour, platform::GetTickCount());
  EXPECT_EQ(platform::kWaitObject0, platform::WaitForSingleObject(mutex.get(), 100 * kHour));
  EXPECT_EQ(start + 10 * kHour, platform::GetTickCount());
  EXPECT_TRUE(platform::ReleaseMutex(mutex.get()));
  sleeper.join();
}

// A poller of the module follows the host's sleeps instead of running the clock away: only the
// host's sleeps move it, and every poll sleeps its whole 2 s of that time.
TEST_F(VirtualClockTest, AFollowingPollerKeepsToTheHostsTime) {
  const uint32_t start = platform::GetTickCount();
  std::atomic<bool> finished{false};
  std::atomic<uint32_t> polls{0}, early{0};
  std::thread poller([&] {
    sim::FollowVirtualClock();
    for (;;) {
      const uint32_t before = platform::GetTickCount();
      platform::Sleep(2000);
      const uint32_t after = platform::GetTickCount();
      if (after - before < 2000) ++early;
      ++polls;
      if (after - start >= kHour) break;
    }
    finished = true;
  });
  uint32_t hostSlept = 0;
  while (!finished) {
    platform::Sleep(1000);
    hostSlept += 1000;
  }
  poller.join();
  EXPECT_EQ(start + hostSlept, platform::GetTickCount());
  EXPECT_GE(hostSlept, kHour);
  EXPECT_GE(polls.load(), 1u);
  EXPECT_LE(polls.load(), hostSlept / 2000 + 1);
  EXPECT_EQ(0u, early.load());
}

TEST_F(VirtualClockTest, AFollowingSleeperAloneTakesRealTime) {
  const uint32_t start = platform::GetTickCount();
  std::thread([] {
    sim::FollowVirtualClock();
    platform::Sleep(30);
  }).join();
  EXPECT_EQ(start + 30, platform::GetTickCount());
}

class SimPathTest : public SimTest {};

TEST_F(SimPathTest, WindowsPathsLandBelowTheRoot) {
  sim::MapDrive(u'z', "/");
  struct Case {
    const char16_t* windows;
    std::string host;  // below the root, unless it starts with '/'
  };
  const Case cases[] = {
      {u"c:\\WINDOWS\\system32\\CONFIG\\x.ini", "c/Windows/System32/config/x.ini"},
      {u"C:/Windows/System32", "c/Windows/System32"},
      {u"\\config\\cvllog\\", "c/config/cvllog"},
      {u"QEN.log", "c/Windows/System32/QEN.log"},
      {u"..\\..\\..\\..\\x", "c/x"},
      {u"D:\\..\\x", "d/x"},
      {u"\\\\server\\share\\x", "unc/server/share/x"},
      {u"\\\\?\\C:\\Windows", "c/Windows"},
      {u"Z:\\tmp\\x", "/tmp/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(c.host[0] == '/' ? c.host : root + "/" + c.host, sim::HostPath(c.windows));
  }
  sim::SetCurrentDirectory(u"D:\\Work");
  EXPECT_EQ(root + "/d/Work/QEN.log", sim::HostPath(u"QEN.log"));
  EXPECT_EQ(root + "/d/QEN.log", sim::HostPath(u"\\QEN.log"));
  EXPECT_EQ(root + "/c/QEN.log", sim::HostPath(u"C:QEN.log"));  // no directory kept for C:
  sim::Reset();
  EXPECT_EQ(root + "/z/tmp", sim::HostPath(u"Z:\\tmp"));
}

class SimRecordsTest : public SimTest {};

TEST_F(SimRecordsTest, PostedMessagesKeepTheLatestAndCountTheRest) {
  constexpr uint32_t kNobody = 0x7FFFFFF0;  // a thread without a queue: every post is refused
  for (uint32_t i = 0; i < sim::kKeptRecords + 5; ++i)
    platform::PostThreadMessage(kNobody, 1327, i, 0);
  const auto posts = sim::PostedMessages();
  ASSERT_EQ(sim::kKeptRecords, posts.size());
  EXPECT_EQ(5u, posts.front().wParam);
  EXPECT_EQ(sim::kKeptRecords + 4, posts.back().wParam);
  EXPECT_FALSE(posts.back().delivered);
  EXPECT_EQ(5u, sim::DroppedPostedMessages());
  sim::ClearPostedMessages();
  EXPECT_TRUE(sim::PostedMessages().empty());
  EXPECT_EQ(0u, sim::DroppedPostedMessages());
}

}  // namespace

// While no fault is armed a call does not look at the fault table: switching the recording on
// alone is enough for the next call to be seen, and off, for none to be.
TEST_F(SimRecordsTest, SeamCallsAreSeenFromTheRecordingsStartToItsEnd) {
  sim::RecordSeamCalls(true);
  platform::UniqueEvent seen(platform::CreateEvent(true, false));
  sim::RecordSeamCalls(false);
  platform::UniqueEvent unseen(platform::CreateEvent(true, false));
  const std::vector<sim::SeamCall> calls = sim::RecordedSeamCalls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(sim::Op::kCreateEvent, calls[0].op);
}
