// COM's per-thread initialisation. The module initialises COM on the threads that query
// Windows' security interfaces and never uninitialises it.
#pragma once

#include <cstdint>

#include "platform/Types.h"

namespace platform {

// CoInitialize(nullptr): the calling thread joins a single-threaded apartment. S_OK the first
// time on a thread, S_FALSE when it is initialised already (each success counts, and would need
// its own CoUninitialize). Objects are created only on a thread that has done this
// (CO_E_NOTINITIALIZED otherwise).
int32_t CoInitialize();

}  // namespace platform
