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

struct Apartments {
  std::mutex mutex;
  std::map<uint32_t, uint32_t> initialisations;  // by thread id
};
Apartments& TheApartments() {
  static Apartments apartments;
  return apartments;
}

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

size_t LiveComObjects() {
  std::lock_guard lock(TheObjects().mutex);
  return TheObjects().references.size();
}

namespace detail {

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
  return TheApartments().initialisations.count(platform::GetCurrentThreadId())
             ? platform::kSOk
             : platform::kCoENotInitialized;
}

void ResetCom() {
  {
    std::lock_guard lock(TheApartments().mutex);
    TheApartments().initialisations.clear();
  }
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
  if (auto error = sim::detail::TakeFault(sim::Op::kCoInitialize))
    return static_cast<int32_t>(*error);
  std::lock_guard lock(TheApartments().mutex);
  return TheApartments().initialisations[GetCurrentThreadId()]++ == 0 ? kSOk : kSFalse;
}

}  // namespace platform
