/*
 * Checks how threads are started, suspended, terminated and closed, how events keep or lose their
 * signal, and how file times and thread names are handled. The thread tests run Routine on a Work
 * record: the test fills in an exit code and optional handles, and the routine reports through
 * atomics how far it got. These flags let a test wait until the thread has reached a known point,
 * and show afterwards which steps never ran. A Work lives on the test's stack, so its thread must
 * have ended before the test returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

class ThreadContract : public testing::Test {
 protected:
  void SetUp() override { contract::ResetPlatform(); }
};

// What a routine sees and does: its id, then, when given them, a mutex it takes and an event
// it waits for before it returns its code.
struct Work {
  uint32_t code = 0;
  // Both handles are borrowed: the test that made them closes them. Null skips the step.
  MutexHandle mutex = nullptr;
  EventHandle proceed = nullptr;
  // Stays 0 until the routine runs; as thread ids are never 0, this tells a thread that never
  // began.
  std::atomic<uint32_t> seenId{0};
  std::atomic<bool> holding{false};
  std::atomic<bool> proceeded{false};
};

uint32_t QEN_STDCALL Routine(void* argument) {
  auto* work = static_cast<Work*>(argument);
  work->seenId = GetCurrentThreadId();
  if (work->mutex) WaitForSingleObject(work->mutex, kInfinite);
  // Also set when there is no mutex, so it really marks that the routine has got as far as the
  // event wait.
  work->holding = true;
  if (work->proceed) WaitForSingleObject(work->proceed, kInfinite);
  work->proceeded = true;
  return work->code;
}

TEST_F(ThreadContract, ASuspendedThreadIsActiveAndRunsWhenResumed) {
  Work work;
  work.code = 42;
  uint32_t id = 0;
  UniqueThread thread(BeginThreadEx(&Routine, &work, kCreateSuspended, &id));
  ASSERT_TRUE(thread) << GetLastError();
  EXPECT_NE(0u, id);
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(kStillActive, code);  // also before it began
  EXPECT_EQ(kWaitTimeout, WaitForSingleObject(thread.get(), 0));
  // Read before the resume: a suspended thread has not run even the first line of its routine.
  EXPECT_EQ(0u, work.seenId.load());
  EXPECT_EQ(1u, ResumeThread(thread.get()));  // the count before the call
  EXPECT_EQ(kWaitObject0, WaitForSingleObject(thread.get(), kInfinite));
  EXPECT_EQ(id, work.seenId.load());
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(42u, code);
  // A finished thread stays signalled.
  EXPECT_EQ(kWaitObject0, WaitForSingleObject(thread.get(), 0));
}

TEST_F(ThreadContract, TerminateEndsAThreadWhereItWaits) {
  UniqueMutex mutex(CreateMutex());
  // Manual reset, so that a single SetEvent releases every thread that waits for it. With
  // auto-reset the witness alone might take the signal, and the check on the terminated thread
  // would prove nothing.
  UniqueEvent proceed(CreateEvent(true, false));
  ASSERT_TRUE(mutex && proceed);
  Work work;
  work.mutex = mutex.get();
  work.proceed = proceed.get();
  UniqueThread thread(BeginThreadEx(&Routine, &work, 0, nullptr));
  ASSERT_TRUE(thread);
  while (!work.holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(kStillActive, code);  // running
  // The flag was seen, so the thread owns the mutex by now and is in its event wait or just short
  // of it. It has no way past that wait, as the event is not set yet.
  EXPECT_TRUE(TerminateThread(thread.get(), 7));
  // TerminateThread may return before the thread has ended, so the exit code is read after this
  // wait.
  EXPECT_EQ(kWaitObject0, WaitForSingleObject(thread.get(), kInfinite));
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(7u, code);
  // Its mutex was abandoned before its handle was signalled, and nothing after its wait runs:
  // a thread that the same signal releases runs to its end, and the terminated one, had it
  // been waiting still, would have been released with it.
  EXPECT_EQ(kWaitAbandoned, WaitForSingleObject(mutex.get(), 0));
  // A wait that returns abandoned still gives ownership, so this thread has to release the mutex.
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  // No mutex is given, so this thread goes straight to the event.
  Work witness;
  witness.proceed = proceed.get();
  UniqueThread released(BeginThreadEx(&Routine, &witness, 0, nullptr));
  ASSERT_TRUE(released);
  while (!witness.holding) std::this_thread::yield();
  EXPECT_TRUE(SetEvent(proceed.get()));
  EXPECT_EQ(kWaitObject0, WaitForSingleObject(released.get(), kInfinite));
  EXPECT_TRUE(witness.proceeded.load());
  // The witness has run to its end on the same signal, so a thread still waiting would have had
  // its chance to set this flag.
  EXPECT_FALSE(work.proceeded.load());
}

TEST_F(ThreadContract, TerminateEndsASuspendedThreadBeforeItRuns) {
  Work work;
  UniqueThread thread(BeginThreadEx(&Routine, &work, kCreateSuspended, nullptr));
  ASSERT_TRUE(thread);
  EXPECT_TRUE(TerminateThread(thread.get(), 9));
  EXPECT_EQ(kWaitObject0, WaitForSingleObject(thread.get(), kInfinite));
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(9u, code);
  // The routine never began: the thread ended with the code from TerminateThread, not with one of
  // its own.
  EXPECT_EQ(0u, work.seenId.load());
}

TEST_F(ThreadContract, AClosedThreadHandleIsRefused) {
  Work work;
  // A raw handle, because the test closes it itself and goes on using the stale value; an owning
  // wrapper would close it a second time.
  ThreadHandle thread = BeginThreadEx(&Routine, &work, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  // Closing a handle does not end its thread, so the test waits first; the routine writes to work
  // on this stack.
  ASSERT_EQ(kWaitObject0, WaitForSingleObject(thread, kInfinite));
  ASSERT_TRUE(CloseHandle(thread));
  uint32_t code = 1234;
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(kErrorInvalidHandle, GetLastError());
  // A refused call leaves the caller's variable as it was.
  EXPECT_EQ(1234u, code);
  SetLastError(0);
  // The failure value of ResumeThread; 0 would be a valid answer, the count of a thread that was
  // not suspended.
  EXPECT_EQ(0xFFFFFFFFu, ResumeThread(thread));
  EXPECT_EQ(kErrorInvalidHandle, GetLastError());
  SetLastError(0);
  EXPECT_FALSE(TerminateThread(thread, 0));
  EXPECT_EQ(kErrorInvalidHandle, GetLastError());
}

TEST_F(ThreadContract, EventsKeepTheirSignalAsTheirKindSays) {
  struct Case {
    const char* name;
    bool manualReset;
    bool initialState;
    uint32_t sets;                // SetEvent calls before the waits
    std::vector<uint32_t> waits;  // results of waits of 0 ms, in order
  };
  // An auto-reset event holds one signal at most: two sets followed by two waits give one success
  // and one time-out. A manual-reset event is not used up by a wait, so both waits succeed.
  const Case cases[] = {
      {"auto-reset, not signalled", false, false, 0, {kWaitTimeout}},
      {"auto-reset, signalled at creation", false, true, 0, {kWaitObject0, kWaitTimeout}},
      {"auto-reset, one wait takes one signal", false, false, 1, {kWaitObject0, kWaitTimeout}},
      {"auto-reset, two sets are one signal", false, false, 2, {kWaitObject0, kWaitTimeout}},
      {"manual reset stays signalled", true, false, 1, {kWaitObject0, kWaitObject0}},
      {"manual reset, signalled at creation", true, true, 0, {kWaitObject0, kWaitObject0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueEvent event(CreateEvent(c.manualReset, c.initialState));
    ASSERT_TRUE(event);
    for (uint32_t i = 0; i < c.sets; ++i) EXPECT_TRUE(SetEvent(event.get()));
    std::vector<uint32_t> results;
    for (size_t i = 0; i < c.waits.size(); ++i)
      results.push_back(WaitForSingleObject(event.get(), 0));
    // Comparing the whole list checks the order too, and a failure prints all the results.
    EXPECT_EQ(c.waits, results);
  }
}

TEST_F(ThreadContract, AnEventSetByAnotherThreadEndsAWait) {
  UniqueEvent event(CreateEvent(false, false));
  ASSERT_TRUE(event);
  std::atomic<uint32_t> result{kWaitFailed};
  std::thread waiter([&] { result = WaitForSingleObject(event.get(), kInfinite); });
  // Makes it likely that the waiter is already in its wait. The outcome does not depend on it, as
  // the event keeps its signal for a waiter that comes late.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(SetEvent(event.get()));
  waiter.join();
  EXPECT_EQ(kWaitObject0, result.load());
  EXPECT_EQ(kWaitTimeout, WaitForSingleObject(event.get(), 0));  // the waiter took the signal

  EventHandle closed = CreateEvent(false, false);
  ASSERT_TRUE(CloseHandle(closed));
  SetLastError(0);
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(kErrorInvalidHandle, GetLastError());
}

// Turns the fields into text, so that they can be compared in one step and a mismatch is readable.
// The weekday stands in brackets, and the year has five digits because the range goes past 9999:
// {2024, 2, 4, 29, 12, 34, 56, 789} gives "02024-02-29 (4) 12:34:56.789".
std::string Show(const SystemTime& t) {
  char text[64];
  std::snprintf(text, sizeof(text), "%05u-%02u-%02u (%u) %02u:%02u:%02u.%03u", t.year, t.month,
                t.day, t.dayOfWeek, t.hour, t.minute, t.second, t.milliseconds);
  return text;
}

TEST_F(ThreadContract, FileTimesConvertToUtcFields) {
  struct Case {
    uint64_t fileTime;
    SystemTime fields;
  };
  // File times count steps of 100 ns from the start of 1601. 116444736000000000 steps are
  // 11644473600 seconds or 134774 days, which leads to 1970-01-01. In the fields the weekday comes
  // before the day of the month, with Monday as 1.
  const Case cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},                            // a Monday
      {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},        // a Thursday
      {133536836967891234ull, {2024, 2, 4, 29, 12, 34, 56, 789}},  // below a millisecond: dropped
      {0x7FFFFFFFFFFFFFFFull, {30828, 9, 4, 14, 2, 48, 5, 477}},   // the last one there is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileTime);
    SystemTime fields{};
    ASSERT_TRUE(FileTimeToSystemTime(c.fileTime, &fields));
    EXPECT_EQ(Show(c.fields), Show(fields));
  }
  SystemTime untouched{1, 2, 3, 4, 5, 6, 7, 8};
  SetLastError(0);
  // One step past the last case above: a value with the top bit set is refused. The eight distinct
  // numbers would show a write to any of the fields.
  EXPECT_FALSE(FileTimeToSystemTime(0x8000000000000000ull, &untouched));
  EXPECT_EQ(kErrorInvalidParameter, GetLastError());
  EXPECT_EQ(Show(SystemTime{1, 2, 3, 4, 5, 6, 7, 8}), Show(untouched));
}

// The exception that names a thread for a debugger is raised and handled: the call returns,
// with or without a debugger.
TEST_F(ThreadContract, ThreadNamesAreRaisedAndHandled) {
  // The test relies on there being no debugger, which could take the exception before the
  // program's own handler does.
  ASSERT_FALSE(IsDebuggerPresent());
  RaiseThreadNameException("WinThread", GetCurrentThreadId());
  const std::vector<contract::ThreadName> seen = contract::ThreadNamesSeen();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("WinThread", seen[0].name);
  EXPECT_EQ(GetCurrentThreadId(), seen[0].threadId);
}

}  // namespace
