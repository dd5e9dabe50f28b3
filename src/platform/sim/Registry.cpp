// Registry keys of the simulated Windows live in the handle table.
#include "platform/Registry.h"

#include "platform/sim/SimState.h"

namespace platform {

uint32_t RegCloseKey(RegKeyHandle key) {
  return sim::detail::Remove(key) ? kErrorSuccess : kErrorInvalidHandle;
}

}  // namespace platform
