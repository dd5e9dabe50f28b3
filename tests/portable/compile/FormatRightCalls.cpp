// The calls of the refused files, done right: this must compile, which shows that the refused
// files fail for their own reason and not for a path or a flag.
#include <cstdint>
#include <string>

#include "common/text/Format.h"

void RightCalls() {
  char16_t wide[32];
  char narrow[32];
  corvalelib::Format(wide, 32, u"%s", u"text");
  corvalelib::Format(wide, 32, u"%d", static_cast<int32_t>(7));
  corvalelib::Format(wide, 32, u"%d %u", 5, 6u);
  corvalelib::Format(wide, 32, u"%p %s", &wide, std::u16string(u"text"));
  corvalelib::Format(narrow, 32, "%s=%02d", "key", 7);
}
