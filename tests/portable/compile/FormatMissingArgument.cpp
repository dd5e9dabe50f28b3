// A conversion without its argument: refused, so that no formatter reads a missing argument.
#include "common/text/Format.h"

void MissingArgument() {
  char16_t wide[32];
  corvalelib::Format(wide, 32, u"%d %u", 5);
}
