// Thread messages.
#pragma once

#include <cstdint>

namespace platform {

// PostThreadMessageW; false with the last error set when the post is refused: a thread that
// has no queue or has ended (ERROR_INVALID_THREAD_ID), a full queue (ERROR_NOT_ENOUGH_QUOTA).
bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace platform
