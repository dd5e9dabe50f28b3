// The clock of the simulated Windows and the waits that depend on it. The clock is virtual
// after Reset (the rule is in Sim.h): a scenario can sleep through a day in milliseconds, and
// a wait still gets an object that another thread releases in real time.
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "platform/LastError.h"
#include "platform/Thread.h"
#include "platform/sim/SimState.h"

namespace {

using std::chrono::steady_clock;

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMsPerMinute = 60000;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// Milliseconds since 1970-01-01 00:00 of a SYSTEMTIME; its day of week is not read.
int64_t ToMilliseconds(const platform::SystemTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * kMsPerDay + t.hour * 3600000LL +
         t.minute * kMsPerMinute + t.second * 1000LL + t.milliseconds;
}

platform::SystemTime CivilTime(int64_t ms) {
  int64_t days = ms / kMsPerDay;
  int64_t inDay = ms % kMsPerDay;
  if (inDay < 0) {
    inDay += kMsPerDay;
    --days;
  }
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
  const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2);
  return platform::SystemTime{
      static_cast<uint16_t>(year),
      static_cast<uint16_t>(month),
      static_cast<uint16_t>(((days % 7) + 11) % 7),  // 1970-01-01 was a Thursday
      static_cast<uint16_t>(dayOfYear - (153 * shifted + 2) / 5 + 1),
      static_cast<uint16_t>(inDay / 3600000),
      static_cast<uint16_t>(inDay / kMsPerMinute % 60),
      static_cast<uint16_t>(inDay / 1000 % 60),
      static_cast<uint16_t>(inDay % 1000)};
}

// As CivilTime. A log reads the clock for every line, nearly always in the second it read it
// last: the fields of that second are kept, per thread.
platform::SystemTime FromMilliseconds(int64_t ms) {
  thread_local int64_t lastSecond = INT64_MIN;
  thread_local platform::SystemTime last{};
  const int64_t second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  if (second != lastSecond) {
    last = CivilTime(second * 1000);
    lastSecond = second;
  }
  platform::SystemTime time = last;
  time.milliseconds = static_cast<uint16_t>(ms - second * 1000);
  return time;
}

uint32_t RealTicks() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch())
          .count());
}

int64_t RealUtcMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

platform::SystemTime RealLocalTime() {
  const int64_t ms = RealUtcMilliseconds();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return platform::SystemTime{
      static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
      static_cast<uint16_t>(local.tm_wday),        static_cast<uint16_t>(local.tm_mday),
      static_cast<uint16_t>(local.tm_hour),        static_cast<uint16_t>(local.tm_min),
      static_cast<uint16_t>(local.tm_sec),         static_cast<uint16_t>(ms % 1000)};
}

struct Dispatcher {
  std::mutex mutex;
  std::condition_variable changed;
  bool virtualTime = true;
  // Virtual milliseconds; never reset, so that a wake-up time taken before a Reset stays sound.
  uint64_t now = 0;
  uint32_t ticksAtZero = sim::kStartTicks;
  int64_t utcAtZero = ToMilliseconds(sim::kStartTime);  // UTC ms since 1970 when now was 0
  int32_t biasMinutes = 0;
  uint64_t slept = 0;
  // Following threads asleep on the clock: a sleep, or a timed wait for an object no thread
  // owns, which ready() (null for a sleep) says the object would end now.
  struct Sleeper {
    uint64_t wake;
    const std::function<bool()>* ready;
  };
  std::map<uint32_t, Sleeper> sleepers;
  // The local time (ms since 1970) and the tick count as GetLocalTime and GetTickCount read
  // them without the lock; kOnRealClock while the host's clocks are read instead. Published
  // under the lock by every change of the fields above.
  static constexpr int64_t kOnRealClock = INT64_MIN;
  std::atomic<int64_t> localNow{kOnRealClock};
  std::atomic<int64_t> ticksNow{kOnRealClock};

  Dispatcher() { Publish(); }
  void Publish() {
    if (!virtualTime) {
      localNow.store(kOnRealClock, std::memory_order_release);
      ticksNow.store(kOnRealClock, std::memory_order_release);
      return;
    }
    localNow.store(utcAtZero + static_cast<int64_t>(now) - biasMinutes * kMsPerMinute,
                   std::memory_order_release);
    ticksNow.store(static_cast<uint32_t>(ticksAtZero + static_cast<uint32_t>(now)),
                   std::memory_order_release);
  }

  // Whether the thread is asleep until a later time than the clock's.
  bool Asleep(uint32_t thread) const {
    auto it = sleepers.find(thread);
    if (it == sleepers.end() || it->second.wake <= now) return false;
    const std::function<bool()>* ready = it->second.ready;
    return !(ready && *ready && (*ready)());
  }
};
// Never destroyed: a thread that is parked or left running when the process exits may still
// wait on it.
Dispatcher& TheDispatcher() {
  static Dispatcher& dispatcher = *new Dispatcher;
  return dispatcher;
}

thread_local bool following = false;

// The caller holds the dispatcher's lock for all of these.
void AdvanceTo(Dispatcher& d, uint64_t time) {
  if (time <= d.now) return;
  d.now = time;
  d.Publish();
  d.changed.notify_all();
}

// Switching from the host's clocks, the virtual ones go on from the host's values.
void MakeVirtual(Dispatcher& d) {
  if (d.virtualTime) return;
  d.virtualTime = true;
  d.ticksAtZero = RealTicks() - static_cast<uint32_t>(d.now);
  d.utcAtZero = RealUtcMilliseconds() - static_cast<int64_t>(d.now);
}

int64_t UtcNow(const Dispatcher& d) { return d.utcAtZero + static_cast<int64_t>(d.now); }

}  // namespace

namespace sim {

void SetLocalTime(const platform::SystemTime& time) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  MakeVirtual(d);
  d.utcAtZero = ToMilliseconds(time) + d.biasMinutes * kMsPerMinute - static_cast<int64_t>(d.now);
  d.Publish();
}

void SetTickCount(uint32_t ticks) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  MakeVirtual(d);
  d.ticksAtZero = ticks - static_cast<uint32_t>(d.now);
  d.Publish();
}

void SetTimeZoneBias(int32_t minutes) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  d.biasMinutes = minutes;
  d.Publish();
}

platform::SystemTime UtcTime() {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  return FromMilliseconds(d.virtualTime ? UtcNow(d) : RealUtcMilliseconds());
}

void FollowVirtualClock() { following = true; }

void UseRealClock() {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  d.virtualTime = false;
  d.Publish();
  d.changed.notify_all();
}

uint64_t SleptMilliseconds() {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  return d.slept;
}

namespace detail {

void ResetClock() {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  d.virtualTime = true;
  d.ticksAtZero = kStartTicks - static_cast<uint32_t>(d.now);
  d.utcAtZero = ToMilliseconds(kStartTime) - static_cast<int64_t>(d.now);
  d.biasMinutes = 0;
  d.slept = 0;
  d.Publish();
}

std::unique_lock<std::mutex> LockDispatcher() { return std::unique_lock(TheDispatcher().mutex); }

void WakeWaiters() { TheDispatcher().changed.notify_all(); }

uint32_t WaitForObject(std::unique_lock<std::mutex>& lock, uint32_t milliseconds,
                       const std::function<std::optional<uint32_t>()>& take,
                       const std::function<uint32_t()>& owner, const std::function<bool()>& ready) {
  if (auto result = take()) return *result;
  if (TerminationPending()) Park(&lock);
  if (milliseconds == 0) return platform::kWaitTimeout;
  Dispatcher& d = TheDispatcher();
  const bool finite = milliseconds != platform::kInfinite;
  const uint64_t deadline = d.now + milliseconds;
  const auto realLimit = steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // A following thread's timed wait for what no thread owns is a sleep that the object can cut
  // short: the clock ends it as it ends a sleep, and a host's wait on this thread sees it asleep.
  const uint32_t self = following ? platform::GetCurrentThreadId() : 0;
  bool asleep = false;
  struct Awake {
    Dispatcher& d;
    uint32_t self;
    bool& asleep;
    ~Awake() {
      if (asleep) d.sleepers.erase(self);
    }
  } awake{d, self, asleep};
  for (;;) {
    if (d.virtualTime && following && finite && owner() == 0) {
      if (d.now >= deadline) return platform::kWaitTimeout;
      if (!asleep) {
        d.sleepers[self] = Dispatcher::Sleeper{deadline, &ready};
        asleep = true;
        d.changed.notify_all();  // a wait on this thread looks at its wake-up time
      }
    } else if (d.virtualTime && !following) {
      // An owner asleep on the clock releases nothing before it wakes: no real time is spent.
      const uint32_t holder = owner();
      if (d.Asleep(holder)) {
        const uint64_t wake = d.sleepers.at(holder).wake;
        if (finite && wake > deadline) {
          AdvanceTo(d, deadline);
          return platform::kWaitTimeout;
        }
        AdvanceTo(d, wake);
      }
    }
    if (!finite) {
      d.changed.wait(lock);
    } else if (d.changed.wait_until(lock, realLimit) == std::cv_status::timeout) {
      if (auto result = take()) return *result;
      if (d.virtualTime) AdvanceTo(d, deadline);
      return platform::kWaitTimeout;
    }
    if (auto result = take()) return *result;
    if (TerminationPending()) {
      if (asleep) d.sleepers.erase(self);
      asleep = false;
      Park(&lock);
    }
  }
}

void WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) {
  TheDispatcher().changed.wait(lock, done);
}

}  // namespace detail
}  // namespace sim

namespace platform {

SystemTime GetLocalTime() {
  const int64_t local = TheDispatcher().localNow.load(std::memory_order_acquire);
  return local == Dispatcher::kOnRealClock ? RealLocalTime() : FromMilliseconds(local);
}

bool FileTimeToSystemTime(uint64_t fileTime, SystemTime* systemTime) {
  if (fileTime > 0x7FFFFFFFFFFFFFFFull) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  constexpr int64_t kMsFrom1601To1970 = 11644473600000;
  // The 100 ns below a millisecond are dropped, as Windows drops them.
  *systemTime = FromMilliseconds(static_cast<int64_t>(fileTime / 10000) - kMsFrom1601To1970);
  return true;
}

uint32_t GetTickCount() {
  const int64_t ticks = TheDispatcher().ticksNow.load(std::memory_order_acquire);
  return ticks == Dispatcher::kOnRealClock ? RealTicks() : static_cast<uint32_t>(ticks);
}

void Sleep(uint32_t milliseconds) {
  if (sim::detail::TerminationPending()) sim::detail::Park(nullptr);
  Dispatcher& d = TheDispatcher();
  std::unique_lock lock(d.mutex);
  d.slept += milliseconds;
  if (!following) {
    if (!d.virtualTime) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      return;
    }
    AdvanceTo(d, d.now + milliseconds);
    lock.unlock();
    std::this_thread::yield();  // let the threads the clock woke run
    return;
  }
  const uint32_t self = GetCurrentThreadId();
  const uint64_t wake = d.now + milliseconds;
  const bool onClock = d.virtualTime;
  if (onClock) {
    d.sleepers[self] = Dispatcher::Sleeper{wake, nullptr};
    d.changed.notify_all();  // a wait on what this thread owns now looks at its wake-up time
  }
  // On the real clock too it waits here, so that TerminateThread can end the sleep.
  d.changed.wait_until(lock, steady_clock::now() + std::chrono::milliseconds(milliseconds), [&] {
    return (onClock && (d.now >= wake || !d.virtualTime)) || sim::detail::TerminationPending();
  });
  d.sleepers.erase(self);
  if (sim::detail::TerminationPending()) sim::detail::Park(&lock);
  if (d.virtualTime) AdvanceTo(d, wake);
}

}  // namespace platform
