// COM of the simulated Windows: which threads have initialised it, and how often, and every
// object handed out as a COM interface with its reference count.
#include "platform/Com.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/Thread.h"
#include "platform/sim/SimState.h"

namespace {

struct Apartment {
  uint32_t initialisations = 0;
  // Zero until CoInitialize hands one out, and zero is also CurrentApartment's answer for a thread
  // without an apartment.
  uint64_t serial = 0;  // tells this apartment from an earlier one of the same thread
};
struct Apartments {
  std::mutex mutex;
  std::map<uint32_t, Apartment> byThread;
  uint64_t lastSerial = 0;
};
Apartments& TheApartments() {
  static Apartments apartments;
  return apartments;
}

// Being in the map is what makes an object live: the count is kept here, not in the object.
struct Objects {
  std::mutex mutex;
  std::unordered_map<const sim::detail::ComObject*, uint32_t> references;
};
Objects& TheObjects() {
  static Objects objects;
  return objects;
}

[[noreturn]] void Stop(const char* what) {
  std::fprintf(stderr, "sim: %s of a COM object that is not live\n", what);
  std::abort();
}

}  // namespace

namespace sim {

// Drops the whole entry however often the thread initialised, so its next CoInitialize starts a
// new apartment with a new serial.
void EndApartment() {
  std::lock_guard lock(TheApartments().mutex);
  TheApartments().byThread.erase(platform::GetCurrentThreadId());
}

size_t LiveComObjects() {
  std::lock_guard lock(TheObjects().mutex);
  return TheObjects().references.size();
}

namespace detail {

// The count starts at 1, which is the creator's own reference.
void RegisterComObject(ComObject* object) {
  std::lock_guard lock(TheObjects().mutex);
  TheObjects().references.emplace(object, 1);
}

void AddRefComObject(const ComObject* object) {
  std::lock_guard lock(TheObjects().mutex);
  auto it = TheObjects().references.find(object);
  if (it == TheObjects().references.end()) Stop("AddRef");
  ++it->second;
}

void ReleaseComObject(const ComObject* object) {
  // Declared before the lock, so it is destroyed after it. A destructor that releases another COM
  // object would otherwise block on the mutex this thread already holds.
  std::unique_ptr<const ComObject> doomed;  // destroyed outside the lock
  std::lock_guard lock(TheObjects().mutex);
  auto it = TheObjects().references.find(object);
  if (it == TheObjects().references.end()) Stop("Release");
  if (--it->second == 0) {
    TheObjects().references.erase(it);
    doomed.reset(object);
  }
}

int32_t CheckComInitialized() {
  std::lock_guard lock(TheApartments().mutex);
  return TheApartments().byThread.count(platform::GetCurrentThreadId())
             ? platform::kSOk
             : platform::kCoENotInitialized;
}

uint64_t CurrentApartment() {
  std::lock_guard lock(TheApartments().mutex);
  auto it = TheApartments().byThread.find(platform::GetCurrentThreadId());
  return it == TheApartments().byThread.end() ? 0 : it->second.serial;
}

void ResetCom() {
  {
    std::lock_guard lock(TheApartments().mutex);
    TheApartments().byThread.clear();
  }
  // The table is swapped out so that the destructors run without the mutex. lastSerial is not
  // reset, so a serial remembered from before matches no later apartment.
  std::unordered_map<const ComObject*, uint32_t> left;
  {
    std::lock_guard lock(TheObjects().mutex);
    left.swap(TheObjects().references);
  }
  for (const auto& [object, references] : left) delete object;
}

}  // namespace detail
}  // namespace sim

namespace platform {

int32_t CoInitialize() {
  // Asked before the count is touched: an injected failure leaves the thread as it was.
  if (auto error = sim::detail::TakeFault(sim::Op::kCoInitialize))
    return static_cast<int32_t>(*error);
  std::lock_guard lock(TheApartments().mutex);
  Apartment& apartment = TheApartments().byThread[GetCurrentThreadId()];
  // The first call takes the count from 0 to 1, sets a serial and returns kSOk; the second takes
  // it to 2, keeps the serial and returns kSFalse.
  if (apartment.initialisations++ != 0) return kSFalse;
  apartment.serial = ++TheApartments().lastSerial;
  return kSOk;
}

}  // namespace platform
