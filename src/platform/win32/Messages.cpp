/*
 * Queues a message for a thread without waiting for it to be handled; fails if that thread has no
 * message queue.
 */
#include "platform/Messages.h"

#include "platform/win32/Win32.h"

namespace platform {

bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return ::PostThreadMessageW(threadId, message, wParam, lParam) != FALSE;
}

}  // namespace platform
