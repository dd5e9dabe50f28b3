// COM on the calling thread: CoInitialize, and the HRESULTs that COM and OLE Automation give.
#pragma once

#include <cstdint>

#include "platform/Types.h"

namespace platform {

inline constexpr int32_t kENotImpl = static_cast<int32_t>(0x80004001u);
inline constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kEAccessDenied = static_cast<int32_t>(0x80070005u);
inline constexpr int32_t kEOutOfMemory = static_cast<int32_t>(0x8007000Eu);
inline constexpr int32_t kCoENotInitialized = static_cast<int32_t>(0x800401F0u);

// RPC_E_CHANGED_MODE: the thread is in the multithreaded apartment already.
inline constexpr int32_t kRpcEChangedMode = static_cast<int32_t>(0x80010106u);

inline bool Succeeded(int32_t hr) { return hr >= 0; }
inline bool Failed(int32_t hr) { return hr < 0; }

// CoInitialize(nullptr): enters a single-threaded apartment on the calling thread. S_OK the
// first time, S_FALSE when the thread is already in one; the module never leaves it. Objects
// are created only on a thread that has done this (CO_E_NOTINITIALIZED otherwise).
int32_t CoInitialize();

}  // namespace platform
