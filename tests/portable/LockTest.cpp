/*
 * Tests the Lock guard against a target that records its calls, then Mutex and WinMutex with real
 * threads. The guard must release just what it obtained, Mutex must refuse timeouts, and WinMutex
 * must honour them and recover from an owner that ended while holding it. The last test checks the
 * text a library exception carries.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/Exception.h"
#include "common/Lock.h"
#include "platform/Types.h"
#include "tests/support/CoreTest.h"

using namespace corvalelib;

namespace {

class LockTest : public CoreTest {};

// Records what the guard asks of its target.
class RecordingLock : public Lockable {
 public:
  explicit RecordingLock(bool timedResult) : timedResult(timedResult) {}
  // Returns the result chosen by the test without waiting, so a timeout can be played at once.
  bool Lock(uint32_t timeoutMs) override {
    calls += "Lock(" + std::to_string(timeoutMs) + ") ";
    return timedResult;
  }
  void Lock() override { calls += "Lock() "; }
  void Unlock() override { calls += "Unlock() "; }

  // Each call adds a trailing blank, so the expected strings end in one too.
  std::string calls;

 private:
  bool timedResult;
};

TEST_F(LockTest, GuardUnlocksWhatItGot) {
  struct Case {
    const char* name;
    bool timed;
    bool timedResult;
    const char* calls;
  };
  const Case cases[] = {
      {"untimed", false, false, "Lock() Unlock() "},
      {"timed, got it", true, true, "Lock(10) Unlock() "},
      {"timed, timed out", true, false, "Lock(10) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLock target(c.timedResult);
    { Lock guard = c.timed ? Lock(target, 10) : Lock(target); }
    // The guard's block has ended by now, so a release made by its destructor is already in the
    // record.
    EXPECT_EQ(c.calls, target.calls);
  }
  RecordingLock target(false);
  target.Acquire();
  target.Enter();
  EXPECT_EQ("Lock() Lock() ", target.calls);  // both take the untimed lock
}

TEST_F(LockTest, MutexRefusesTimedLocks) {
  Mutex mutex;
  // Even 0, which need not wait, and the infinite timeout, which amounts to the untimed lock, are
  // refused.
  for (uint32_t timeout : {0u, 15000u, platform::kInfinite}) {
    try {
      mutex.Lock(timeout);
      FAIL() << "no exception for " << timeout;
    } catch (const CorvaleLibLockException& e) {
      EXPECT_EQ("Mutex::Lock Error! We dont support a timeout lock!", e.Message());
      EXPECT_EQ(50u, e.ErrorCode());
      EXPECT_STREQ("Corvale Common Lib", e.GetLibraryName());
      EXPECT_NE(std::string::npos, e.SourceFile().find("Lock.cpp"));
    }
  }
  Lock outer(mutex);
  Lock inner(mutex);  // re-entrant for its owner
  EXPECT_TRUE(inner.IsLocked());
}

TEST_F(LockTest, BothLocksKeepOtherThreadsOut) {
  Mutex mutex;
  WinMutex winMutex;
  const struct {
    const char* name;
    Lockable& lock;
  } cases[] = {{"Mutex", mutex}, {"WinMutex", winMutex}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    int count = 0;  // plain on purpose: only the lock keeps the increments apart
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
          // Held from the read to the write-back. Without it two threads could both read 7 and
          // both store 8, losing one increment.
          Lock guard(c.lock);
          const int seen = count;
          std::this_thread::yield();  // invites another thread in, if the lock lets it
          count = seen + 1;
        }
      });
    }
    // The joins must come before count is read, as it is no atomic.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(kThreads * kRounds, count);
  }
}

TEST_F(LockTest, WinMutexTimesOutAndTakesOverAnAbandonedOwner) {
  WinMutex mutex;
  std::thread([&] { ASSERT_TRUE(mutex.Lock(0)); }).join();  // ends without unlocking
  // The count does not move when the owner ends, but when the next taker gets the lock: still 0
  // here, 1 under the guard below.
  EXPECT_EQ(0u, mutex.Abandoned());
  {
    Lock guard(mutex, 1000);
    EXPECT_TRUE(guard.IsLocked());
    EXPECT_EQ(1u, mutex.Abandoned());
    bool other = true;
    // Tried from a second thread because this one is the owner. The flag starts as true, so the
    // false must come from the timed-out call.
    std::thread([&] { other = mutex.Lock(20); }).join();
    EXPECT_FALSE(other);
  }
  bool other = false;
  std::thread([&] {
    other = mutex.Lock(20);
    // Released on the thread that took it, before that thread ends, so the lock is not abandoned
    // again.
    mutex.Unlock();
  }).join();
  EXPECT_TRUE(other);
}

TEST_F(LockTest, LibExceptionKeepsItsMessageInCodePage936) {
  const LibException e(u"模块ID不符合通信规范", "ModuleBase.cpp", 12);
  // Two bytes for each Chinese character, while the ASCII "ID" stays one byte a letter.
  // MessageText below turns these bytes back into UTF-16.
  EXPECT_EQ("\xC4\xA3\xBF\xE9ID\xB2\xBB\xB7\xFB\xBA\xCF\xCD\xA8\xD0\xC5\xB9\xE6\xB7\xB6",
            e.Message());
  EXPECT_EQ(u"模块ID不符合通信规范", MessageText(e));
  EXPECT_EQ(12, e.Line());
}

}  // namespace
