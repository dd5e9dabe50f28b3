#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/Exception.h"
#include "common/Thread.h"
#include "platform/Clock.h"
#include "platform/LastError.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "tests/support/CoreTest.h"

using namespace corvalelib;

namespace {

// A wrapper whose body the test gives. It stops and joins in its own destructor, as every class
// with a body of its own must: its members go before the base's destructor runs.
class TestThread : public WinThread {
 public:
  explicit TestThread(std::function<void(TestThread&)> body) : body(std::move(body)) {}
  ~TestThread() override { StopAndJoin(); }
  int32_t ThreadStart() override {
    bodyThreadId = platform::GetCurrentThreadId();
    body(*this);
    return 0;
  }
  using WinThread::StopEvent;

  std::atomic<uint32_t> bodyThreadId{0};

 private:
  std::function<void(TestThread&)> body;
};

// Naps until it is terminated, whatever the stop flag says, and counts its naps. The count lives
// outside the wrapper, so that it can be read once the wrapper is gone.
class SleepingThread : public WinThread {
 public:
  explicit SleepingThread(std::atomic<uint32_t>* naps) : naps(naps) {}
  ~SleepingThread() override { StopAndJoin(); }
  int32_t ThreadStart() override {
    for (;;) {
      platform::Sleep(100);
      ++*naps;
    }
  }

 private:
  std::atomic<uint32_t>* naps;
};

class ThreadTest : public CoreImageTest {};

TEST_F(ThreadTest, StartRunsTheBodyOnItsThreadAndSaysSo) {
  std::atomic<bool> release{false};
  TestThread thread([&](TestThread&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_FALSE(thread.WaitStarted(0));  // not started: false without waiting
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(thread.WaitStarted(platform::kInfinite));
  const uint32_t id = thread.ThreadId();
  EXPECT_NE(0u, id);
  uint32_t code = 0;
  ASSERT_TRUE(platform::GetExitCodeThread(thread.Handle(), &code));
  EXPECT_EQ(platform::kStillActive, code);
  // Running already: the same thread goes on.
  EXPECT_TRUE(thread.Start());
  EXPECT_EQ(id, thread.ThreadId());
  release = true;
  EXPECT_TRUE(thread.Join(platform::kInfinite));
  EXPECT_EQ(id, thread.bodyThreadId.load());
  const std::string line = "(corvalelib::WinThread::Start){" +
                           std::to_string(platform::GetCurrentThreadId()) +
                           "}:\tNew Thread Created, Thread ID is " + std::to_string(id);
  EXPECT_TRUE(LogHas("\t[I] Thread.cpp:")) << LogBytes();
  EXPECT_TRUE(LogHas(line)) << LogBytes();
}

TEST_F(ThreadTest, JoinReleasesAFinishedThreadAndLeavesANeverStartedOneAlone) {
  TestThread never([](TestThread&) {});
  platform::SetLastError(1234);
  EXPECT_TRUE(never.Join(0));
  EXPECT_EQ(1234u, platform::GetLastError());  // nothing was done
  EXPECT_EQ(nullptr, never.Handle());

  TestThread finished([](TestThread&) {});
  ASSERT_TRUE(finished.Start());
  const platform::ThreadHandle handle = finished.Handle();
  ASSERT_EQ(platform::kWaitObject0, platform::WaitForSingleObject(handle, platform::kInfinite));
  platform::SetLastError(1234);
  EXPECT_TRUE(finished.Join(0));  // ended: no wait, no termination
  EXPECT_EQ(0u, platform::GetLastError());
  EXPECT_EQ(nullptr, finished.Handle());
  EXPECT_EQ(0u, finished.ThreadId());
  uint32_t code = 0;
  EXPECT_FALSE(platform::GetExitCodeThread(handle, &code));  // the handle is closed
  EXPECT_EQ(platform::kErrorInvalidHandle, platform::GetLastError());
}

TEST_F(ThreadTest, StopSignalsOnceAndWaitStopSeesIt) {
  TestThread thread([](TestThread&) {});
  EXPECT_FALSE(thread.StopRequested());
  EXPECT_FALSE(thread.WaitStop(100));  // no stop: the time-out passes
  thread.Stop();
  EXPECT_TRUE(thread.StopRequested());
  EXPECT_EQ(platform::kWaitObject0, platform::WaitForSingleObject(thread.StopEvent(), 0));
  thread.Stop();
  EXPECT_EQ(platform::kWaitTimeout, platform::WaitForSingleObject(thread.StopEvent(), 0));
  // The signal is gone; the flag answers at once.
  EXPECT_TRUE(thread.WaitStop(0));
  EXPECT_TRUE(thread.WaitStop(platform::kInfinite));
}

TEST_F(ThreadTest, WaitStopEndsWhenAnotherThreadStops) {
  std::atomic<bool> waiting{false}, stopped{false};
  TestThread thread([&](TestThread& self) {
    waiting = true;
    stopped = self.WaitStop(platform::kInfinite);
  });
  ASSERT_TRUE(thread.Start());
  while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  thread.Stop();
  EXPECT_TRUE(thread.Join(platform::kInfinite));
  EXPECT_TRUE(stopped.load());
}

TEST_F(ThreadTest, AStoppedWrapperStartsABodyThatSeesTheStopAtOnce) {
  std::atomic<int> runs{0};
  TestThread thread([&](TestThread& self) {
    ++runs;
    while (!self.WaitStop(platform::kInfinite)) {
    }
  });
  ASSERT_TRUE(thread.Start());
  const uint32_t first = thread.ThreadId();
  thread.Stop();
  EXPECT_TRUE(thread.Join(platform::kInfinite));
  // The flag is never cleared: a new thread runs a body that ends at once.
  ASSERT_TRUE(thread.Start());
  EXPECT_NE(first, thread.ThreadId());
  EXPECT_TRUE(thread.Join(platform::kInfinite));
  EXPECT_EQ(2, runs.load());
}

TEST_F(ThreadTest, AWrapperDestroyedWhileItsBodySleepsIsTerminatedAfterASecond) {
  std::atomic<uint32_t> naps{0};
  auto thread = std::make_unique<SleepingThread>(&naps);
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(thread->WaitStarted(platform::kInfinite));
  const uint32_t before = platform::GetTickCount();
  thread.reset();                                      // stopped, waited for 1000 ms, terminated
  EXPECT_GE(platform::GetTickCount() - before, 984u);  // the tick moves in steps of about 16 ms
  const uint32_t napsAtEnd = naps.load();
  // It naps no more, while a sleeper that nobody ended naps twice.
  std::atomic<uint32_t> witnessNaps{0};
  SleepingThread witness(&witnessNaps);
  ASSERT_TRUE(witness.Start());
  while (witnessNaps < 2) platform::Sleep(100);
  EXPECT_EQ(napsAtEnd, naps.load());
}

TEST_F(ThreadTest, AnExceptionEndsTheBodyAndIsLogged) {
  TestThread thread([](TestThread&) {
    CVL_THROW(CorvaleLibLockException, "WinMutex::Lock Error!", platform::kErrorInvalidHandle);
  });
  ASSERT_TRUE(thread.Start());
  const uint32_t id = thread.ThreadId();
  EXPECT_TRUE(thread.Join(platform::kInfinite));
  EXPECT_TRUE(LogHas("(corvalelib::WinThread::Entry){" + std::to_string(id) + "}:\tThread " +
                     std::to_string(id) + " ended by an exception: WinMutex::Lock Error!"))
      << LogBytes();
}

}  // namespace
