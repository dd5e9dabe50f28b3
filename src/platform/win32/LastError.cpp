/*
 * Reads and sets the calling thread's own last error, which a later API call may overwrite.
 */
#include "platform/LastError.h"

#include "platform/win32/Win32.h"

namespace platform {

uint32_t GetLastError() { return ::GetLastError(); }
void SetLastError(uint32_t error) { ::SetLastError(error); }

}  // namespace platform
