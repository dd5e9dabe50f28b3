#include "platform/Thread.h"

#include <atomic>

namespace platform {

uint32_t GetCurrentThreadId() {
  // Multiples of 4 from a base, as Windows numbers its threads; stable for a thread's life.
  static std::atomic<uint32_t> next{0x1000};
  thread_local const uint32_t id = next.fetch_add(4);
  return id;
}

}  // namespace platform
