// Overwrites memory that held a secret, in a way the compiler may not drop as a dead store.
#pragma once

#include <cstddef>

namespace corvalelib {

inline void SecureZero(void* data, size_t bytes) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (bytes--) *p++ = 0;
}

}  // namespace corvalelib
