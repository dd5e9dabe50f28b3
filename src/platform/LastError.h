// The calling thread's last-error value (GetLastError / SetLastError).
#pragma once

#include <cstdint>

namespace platform {

uint32_t GetLastError();
void SetLastError(uint32_t error);

}  // namespace platform
