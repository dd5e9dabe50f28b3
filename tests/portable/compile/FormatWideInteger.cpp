// A 64-bit integer: no conversion takes it, since the 32-bit DLL's conversions take 32 bits.
#include <cstdint>

#include "common/text/Format.h"

void WideInteger() {
  char16_t wide[32];
  corvalelib::Format(wide, 32, u"%d", static_cast<int64_t>(7));
}
