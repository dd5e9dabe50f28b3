// An argument without its conversion: refused.
#include "common/text/Format.h"

void ExtraArgument() {
  char16_t wide[32];
  corvalelib::Format(wide, 32, u"%d", 5, 6u);
}
