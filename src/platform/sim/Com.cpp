// COM of the simulated Windows: the apartments threads entered, and every object handed out
// with its reference count.
#include "platform/Com.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/Thread.h"
#include "platform/sim/SimState.h"

namespace sim {

namespace {

struct ComState {
  std::mutex mutex;
  std::set<uint32_t> initialized;  // by thread id: the sim's ids are never reused
  std::unordered_map<const detail::ComObject*, uint32_t> references;
};
ComState& TheCom() {
  // Never destroyed: objects the core forgot without releasing (at unload) stay reachable.
  static ComState& state = *new ComState;
  return state;
}

[[noreturn]] void Stop(const char* what) {
  std::fprintf(stderr, "sim: %s of a COM object that is not live\n", what);
  std::abort();
}

}  // namespace

size_t LiveComObjects() {
  std::lock_guard lock(TheCom().mutex);
  return TheCom().references.size();
}

namespace detail {

void RegisterComObject(ComObject* object) {
  std::lock_guard lock(TheCom().mutex);
  TheCom().references.emplace(object, 1);
}

void AddRefComObject(const ComObject* object) {
  std::lock_guard lock(TheCom().mutex);
  auto it = TheCom().references.find(object);
  if (it == TheCom().references.end()) Stop("AddRef");
  ++it->second;
}

void ReleaseComObject(const ComObject* object) {
  std::unique_ptr<const ComObject> doomed;  // destroyed outside the lock: it may release others
  {
    std::lock_guard lock(TheCom().mutex);
    auto it = TheCom().references.find(object);
    if (it == TheCom().references.end()) Stop("Release");
    if (--it->second == 0) {
      doomed.reset(object);
      TheCom().references.erase(it);
    }
  }
}

int32_t CheckComInitialized() {
  std::lock_guard lock(TheCom().mutex);
  return TheCom().initialized.count(platform::GetCurrentThreadId()) ? platform::kSOk
                                                                  : platform::kCoENotInitialized;
}

void ResetCom() {
  std::unordered_map<const ComObject*, uint32_t> left;
  {
    std::lock_guard lock(TheCom().mutex);
    TheCom().initialized.clear();
    left.swap(TheCom().references);
  }
  for (const auto& [object, references] : left) delete object;
}

}  // namespace detail
}  // namespace sim

namespace platform {

int32_t CoInitialize() {
  if (auto error = sim::detail::TakeFault(sim::Op::kCoInitialize))
    return sim::detail::HresultFromWin32(*error);
  std::lock_guard lock(sim::TheCom().mutex);
  return sim::TheCom().initialized.insert(platform::GetCurrentThreadId()).second ? kSOk : kSFalse;
}

}  // namespace platform
