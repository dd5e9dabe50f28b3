/*
 * Keeps one error code per thread, zero until that thread sets it.
 */
#include "platform/LastError.h"

namespace platform {

namespace {
thread_local uint32_t lastError = 0;
}

uint32_t GetLastError() { return lastError; }
void SetLastError(uint32_t error) { lastError = error; }

}  // namespace platform
