// Text for %d: refused by the compile-time check.
#include "common/text/Format.h"

void WrongType() {
  char16_t wide[32];
  corvalelib::Format(wide, 32, u"%d", u"text");
}
