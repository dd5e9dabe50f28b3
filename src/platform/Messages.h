// Thread messages.
#pragma once

#include <cstdint>

namespace platform {

// PostThreadMessageW; false with the last error set when the post is refused.
bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace platform
