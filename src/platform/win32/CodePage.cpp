/*
 * Converts text between UTF-16 and a code page through Win32. Both directions return the units
 * written, or 0 on failure; a capacity of 0 asks for the size needed, and a source length of -1
 * reads up to and including the terminator.
 */
#include "platform/CodePage.h"

#include "platform/win32/Win32.h"

namespace platform {

int WideCharToMultiByte(uint32_t codePage, const char16_t* source, int sourceLength, char* target,
                        int targetCapacity) {
  // With both default-character arguments null, an unmappable character may be replaced without
  // the caller being told.
  return ::WideCharToMultiByte(codePage, 0, win32::W(source), sourceLength, target, targetCapacity,
                               nullptr, nullptr);
}

int MultiByteToWideChar(uint32_t codePage, const char* source, int sourceLength, char16_t* target,
                        int targetCapacity) {
  return ::MultiByteToWideChar(codePage, 0, source, sourceLength, win32::W(target), targetCapacity);
}

uint32_t GetAnsiCodePage() { return ::GetACP(); }

}  // namespace platform
