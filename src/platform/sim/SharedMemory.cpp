// Shared memory of the simulated Windows.
#include "platform/SharedMemory.h"

#include "platform/sim/SimState.h"

namespace platform {

// Nothing maps a view yet, so no address starts one.
bool UnmapViewOfFile(const void* view) {
  SetLastError(kErrorInvalidAddress);
  return false;
}

}  // namespace platform
