/* Loads QEN.dll through its import library and prints the release it reports. */
#include <stdio.h>
#include <wchar.h>

#include "QEN.h"

int main(void) {
  ModuleVersion version;
  GetModuleVersion(&version);
  printf("QEN %u.%u.%u %ls\n", (unsigned)version.major, (unsigned)version.minor,
         (unsigned)version.build, (const wchar_t*)version.description);
  return version.major == 0 && version.minor == 0 ? 1 : 0;
}
