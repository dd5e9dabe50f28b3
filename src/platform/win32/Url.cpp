#include "platform/Url.h"

#include "platform/win32/Win32.h"
// After windows.h, which it needs.
#include <shlwapi.h>

// The seam's operation carries the Windows name; the W macro must not rename it.
#undef UrlEscape

namespace platform {

int32_t UrlEscape(const char16_t* text, char16_t* escaped, uint32_t* chars, uint32_t flags) {
  static_assert(sizeof(DWORD) == sizeof(uint32_t));
  return ::UrlEscapeW(win32::W(text), win32::W(escaped), reinterpret_cast<DWORD*>(chars), flags);
}

}  // namespace platform
