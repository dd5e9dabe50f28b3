// Service control manager handles of the simulated Windows live in the handle table.
#include "platform/Services.h"

#include "platform/sim/SimState.h"

namespace platform {

bool CloseServiceHandle(ServiceHandle handle) {
  if (!sim::detail::Remove(handle)) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

}  // namespace platform
