// COM of the simulated Windows: which threads have initialised it, and how often.
#include "platform/Com.h"

#include <map>
#include <mutex>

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

}  // namespace

namespace sim::detail {
void ResetCom() {
  std::lock_guard lock(TheApartments().mutex);
  TheApartments().initialisations.clear();
}
}  // namespace sim::detail

namespace platform {

int32_t CoInitialize() {
  if (auto error = sim::detail::TakeFault(sim::Op::kCoInitialize))
    return static_cast<int32_t>(*error);
  std::lock_guard lock(TheApartments().mutex);
  return TheApartments().initialisations[GetCurrentThreadId()]++ == 0 ? kSOk : kSFalse;
}

}  // namespace platform
