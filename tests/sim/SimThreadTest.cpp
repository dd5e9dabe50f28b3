// The simulated Windows' own rules for the threads it starts, which no Windows shows: they follow
// the virtual clock in their waits too, and a terminated one is parked at its next call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "platform/Handle.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

namespace {

constexpr uint32_t kHour = 3600000;

struct Waiter {
  platform::EventHandle event = nullptr;
  platform::MutexHandle mutex = nullptr;
  std::atomic<uint32_t> first{0}, second{0};
  std::atomic<bool> holding{false}, awoke{false};
};

// Waits twice for the event, ten hours each.
uint32_t QEN_STDCALL WaitTwice(void* argument) {
  auto* waiter = static_cast<Waiter*>(argument);
  waiter->first = platform::WaitForSingleObject(waiter->event, 10 * kHour);
  waiter->second = platform::WaitForSingleObject(waiter->event, 10 * kHour);
  return 0;
}

class SimThreadTest : public SimTest {};

// A real ten-hour wait would outlast the test: the waits follow the host's clock instead.
TEST_F(SimThreadTest, AThreadsTimedWaitForAnEventIsASleepOnTheClock) {
  platform::UniqueEvent event(platform::CreateEvent(false, false));
  ASSERT_TRUE(event);
  Waiter waiter;
  waiter.event = event.get();
  const uint32_t start = platform::GetTickCount();
  platform::UniqueThread thread(platform::BeginThreadEx(&WaitTwice, &waiter, 0, nullptr));
  ASSERT_TRUE(thread);
  // Asleep for ten hours: a host's wait of one hour on it times out at once.
  EXPECT_EQ(platform::kWaitTimeout, platform::WaitForSingleObject(thread.get(), kHour));
  EXPECT_EQ(start + kHour, platform::GetTickCount());
  // The host's sleep ends the first wait at its time-out; the event ends the second.
  platform::Sleep(9 * kHour);
  while (waiter.first == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(platform::kWaitTimeout, waiter.first.load());
  EXPECT_TRUE(platform::SetEvent(event.get()));
  EXPECT_EQ(platform::kWaitObject0, platform::WaitForSingleObject(thread.get(), kHour));
  EXPECT_EQ(platform::kWaitObject0, waiter.second.load());
  EXPECT_EQ(start + 10 * kHour, platform::GetTickCount());
}

// Holds a mutex and sleeps an hour, then says it woke.
uint32_t QEN_STDCALL HoldAndSleep(void* argument) {
  auto* waiter = static_cast<Waiter*>(argument);
  platform::WaitForSingleObject(waiter->mutex, platform::kInfinite);
  waiter->holding = true;
  platform::Sleep(kHour);
  waiter->awoke = true;
  return 0;
}

TEST_F(SimThreadTest, ATerminatedThreadIsParkedAtItsNextCall) {
  platform::UniqueMutex mutex(platform::CreateMutex());
  ASSERT_TRUE(mutex);
  Waiter waiter;
  waiter.mutex = mutex.get();
  platform::UniqueThread thread(platform::BeginThreadEx(&HoldAndSleep, &waiter, 0, nullptr));
  ASSERT_TRUE(thread);
  while (!waiter.holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // It returns once the thread is parked: ended, signalled, its mutex abandoned.
  EXPECT_TRUE(platform::TerminateThread(thread.get(), 7));
  uint32_t code = 0;
  ASSERT_TRUE(platform::GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(7u, code);
  EXPECT_EQ(platform::kWaitObject0, platform::WaitForSingleObject(thread.get(), 0));
  EXPECT_EQ(platform::kWaitAbandoned, platform::WaitForSingleObject(mutex.get(), 0));
  EXPECT_TRUE(platform::ReleaseMutex(mutex.get()));
  // The hour it slept passes, and it does not wake, while a thread that sleeps the same hour
  // wakes and ends (a wait on it moves the clock to its wake-up).
  platform::UniqueMutex witnessMutex(platform::CreateMutex());
  ASSERT_TRUE(witnessMutex);
  Waiter witness;
  witness.mutex = witnessMutex.get();
  platform::UniqueThread witnessThread(
      platform::BeginThreadEx(&HoldAndSleep, &witness, 0, nullptr));
  ASSERT_TRUE(witnessThread);
  EXPECT_EQ(platform::kWaitObject0, platform::WaitForSingleObject(witnessThread.get(), 2 * kHour));
  EXPECT_TRUE(witness.awoke.load());
  EXPECT_FALSE(waiter.awoke.load());
  EXPECT_TRUE(platform::TerminateThread(thread.get(), 8));  // ended already: nothing changes
  ASSERT_TRUE(platform::GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(7u, code);
}

TEST_F(SimThreadTest, ResetEndsAThreadThatWasNeverResumed) {
  Waiter waiter;
  platform::UniqueThread thread(
      platform::BeginThreadEx(&HoldAndSleep, &waiter, platform::kCreateSuspended, nullptr));
  ASSERT_TRUE(thread);
  sim::Reset();
  EXPECT_EQ(platform::kWaitObject0, platform::WaitForSingleObject(thread.get(), 0));
  EXPECT_FALSE(waiter.holding.load());
}

}  // namespace
