// COM's per-thread initialisation. The module initialises COM on the threads that query
// Windows' security interfaces and never uninitialises it.
#pragma once

#include <cstdint>

namespace platform {

// CoInitialize(nullptr): the calling thread joins a single-threaded apartment. S_OK the first
// time on a thread, S_FALSE when it is initialised already (each success counts, and would need
// its own CoUninitialize).
int32_t CoInitialize();

}  // namespace platform
