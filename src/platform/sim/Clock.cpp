#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/sim/SimState.h"

namespace {

struct Clock {
  std::mutex mutex;
  bool timeFrozen = false;
  platform::SystemTime frozenTime{};
  bool ticksFrozen = false;
  uint32_t frozenTicks = 0;
  uint64_t slept = 0;
};
Clock& TheClock() {
  static Clock clock;
  return clock;
}

}  // namespace

namespace sim {

void SetLocalTime(const platform::SystemTime& time) {
  std::lock_guard lock(TheClock().mutex);
  TheClock().timeFrozen = true;
  TheClock().frozenTime = time;
}

void SetTickCount(uint32_t ticks) {
  std::lock_guard lock(TheClock().mutex);
  TheClock().ticksFrozen = true;
  TheClock().frozenTicks = ticks;
}

void UseRealClock() {
  std::lock_guard lock(TheClock().mutex);
  TheClock().timeFrozen = false;
  TheClock().ticksFrozen = false;
}

uint64_t SleptMilliseconds() {
  std::lock_guard lock(TheClock().mutex);
  return TheClock().slept;
}

namespace detail {
void ResetClock() {
  UseRealClock();
  std::lock_guard lock(TheClock().mutex);
  TheClock().slept = 0;
}
}  // namespace detail

}  // namespace sim

namespace platform {

SystemTime GetLocalTime() {
  {
    std::lock_guard lock(TheClock().mutex);
    if (TheClock().timeFrozen) return TheClock().frozenTime;
  }
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  return SystemTime{
      static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
      static_cast<uint16_t>(local.tm_wday),        static_cast<uint16_t>(local.tm_mday),
      static_cast<uint16_t>(local.tm_hour),        static_cast<uint16_t>(local.tm_min),
      static_cast<uint16_t>(local.tm_sec),         static_cast<uint16_t>(millis)};
}

uint32_t GetTickCount() {
  {
    std::lock_guard lock(TheClock().mutex);
    if (TheClock().ticksFrozen) return TheClock().frozenTicks;
  }
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void Sleep(uint32_t milliseconds) {
  {
    std::lock_guard lock(TheClock().mutex);
    TheClock().slept += milliseconds;
    if (TheClock().ticksFrozen) TheClock().frozenTicks += milliseconds;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
