// Top-level windows: finding one by title and sending it WM_COPYDATA.
#pragma once

#include <cstdint>

#include "platform/Types.h"

namespace platform {

// FindWindowW with no class name; null when there is no such window.
WindowHandle FindWindowByTitle(const char16_t* title);

// SendMessageW(window, WM_COPYDATA, 0, &record) with the given identifier and bytes; returns
// the window procedure's reply.
intptr_t SendCopyData(WindowHandle window, uintptr_t identifier, const void* data, uint32_t bytes);

}  // namespace platform
