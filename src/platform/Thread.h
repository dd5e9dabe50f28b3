// Threads: the calling thread's id.
#pragma once

#include <cstdint>

namespace platform {

uint32_t GetCurrentThreadId();

}  // namespace platform
