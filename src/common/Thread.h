// The library's thread wrapper: a subclass supplies the body, which polls the stop flag; the
// stop event lets a body (or anyone) sleep until a stop is requested.
//
//   class Watcher : public WinThread {
//     int32_t ThreadStart() override {
//       while (!WaitStop(2000)) Poll();   // a stop ends the pause at once
//       return 0;
//     }
//   };
//
// A class that overrides ThreadStart stops and joins the thread in its own destructor
// (StopAndJoin): by the time a base's destructor runs, the body's members are gone.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/Lock.h"
#include "platform/Handle.h"
#include "platform/Thread.h"
#include "platform/Types.h"

namespace corvalelib {

// Holds a kernel handle (here the stop event), which may be null, and closes it.
class SimpleMonitor {
 public:
  explicit SimpleMonitor(platform::EventHandle event) : handle(event) {}
  SimpleMonitor(const SimpleMonitor&) = delete;
  SimpleMonitor& operator=(const SimpleMonitor&) = delete;
  virtual ~SimpleMonitor();

  platform::EventHandle Get() const { return handle.get(); }

 private:
  platform::UniqueEvent handle;
};

class WinThread {
 public:
  // How long destruction waits for the body before it ends the thread by force.
  static constexpr uint32_t kStopJoinMs = 1000;
  // How often WaitStarted looks.
  static constexpr uint32_t kStartPollMs = 100;

  WinThread();
  WinThread(const WinThread&) = delete;
  WinThread& operator=(const WinThread&) = delete;
  virtual ~WinThread();

  // Starts the body on a new thread; true too when it is running already.
  virtual bool Start();
  // Whether the body has begun, looked at every kStartPollMs until the time-out (kInfinite: no
  // limit).
  virtual bool WaitStarted(uint32_t timeoutMs);
  // Raises the stop flag; the first request signals the stop event.
  virtual void Stop();
  // Waits at most timeoutMs for a stop request; true when one was made.
  virtual bool WaitStop(uint32_t timeoutMs);
  // The thread's body; it returns once StopRequested() holds.
  virtual int32_t ThreadStart() = 0;

  // Ends the thread and releases its handle: true when it had ended or ends within the
  // time-out; otherwise it is terminated and the result is false (the last error is 0, or the
  // termination's error). Also false, after the same wait, when its exit code cannot be read.
  bool Join(uint32_t timeoutMs);
  // Stop, then Join with kStopJoinMs: what destruction does.
  void StopAndJoin();

  bool StopRequested();
  platform::ThreadHandle Handle() const { return thread.get(); }
  uint32_t ThreadId() const { return threadId; }

 protected:
  platform::EventHandle StopEvent() const { return stopEvent.Get(); }

 private:
  static uint32_t QEN_STDCALL Entry(void* argument);

  platform::UniqueThread thread;
  uint32_t threadId = 0;
  bool stopRequested = false;  // under stopLock
  Mutex stopLock;
  SimpleMonitor stopEvent;
  std::atomic<int32_t> started{0};
};

}  // namespace corvalelib
