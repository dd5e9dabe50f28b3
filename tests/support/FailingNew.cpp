/*
 * Counts allocations down in one process-wide atomic, so that the chosen operator new call throws.
 */
#include "tests/support/FailingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int> allowedAllocations{-1};
}

void FailAllocationAfter(int allowed) { allowedAllocations.store(allowed); }

bool AllocationFailed() { return allowedAllocations.exchange(-1) < 0; }

void* operator new(std::size_t size) {
  // With 2 allowed, the calls finding 2 and 1 go on to malloc; the one finding 0 throws and leaves
  // -1, which disarms the countdown.
  if (allowedAllocations.load() >= 0 && allowedAllocations.fetch_sub(1) == 0)
    throw std::bad_alloc();
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
