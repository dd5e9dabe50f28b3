/*
 * Passes string and variant calls straight to OLE Automation, changing only pointer types. A
 * string from SysAllocString goes back through SysFreeString, and a Variant must be initialised
 * before it is cleared.
 */
#include "platform/Automation.h"

#include "platform/win32/Win32.h"

namespace platform {

char16_t* SysAllocString(const char16_t* text) {
  return reinterpret_cast<char16_t*>(::SysAllocString(win32::W(text)));
}
void SysFreeString(char16_t* bstr) { ::SysFreeString(win32::W(bstr)); }
// Reads the length stored in front of a BSTR, so an ordinary string pointer won't do; null gives
// 0.
uint32_t SysStringLen(const char16_t* bstr) {
  return ::SysStringLen(const_cast<BSTR>(win32::W(bstr)));
}

void VariantInit(Variant* value) { ::VariantInit(win32::ToWin(value)); }
int32_t VariantClear(Variant* value) { return ::VariantClear(win32::ToWin(value)); }

}  // namespace platform
