/* Loads QEN.dll through its import library and prints the release it reports. */
#include <stdio.h>

#include "QEN.h"

int main(void) {
  ModuleVersion version;
  GetModuleVersion(&version);
  printf("QEN %u.%u.%u \n", (unsigned)version.major, (unsigned)version.minor,
         (unsigned)version.build);
  return version.major == 0 && version.minor == 0 ? 1 : 0;
}
