/*
 * Replaces global new and delete so that, while the flag is set, a block's usable size is added to
 * a shared total when made and taken off when released, the highest total being kept as the peak.
 */
#include "bench/HeapCount.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<int64_t> inUse{0};
std::atomic<int64_t> peak{0};

void Count(void* memory, int64_t sign) {
  const int64_t bytes = sign * static_cast<int64_t>(malloc_usable_size(memory));
  const int64_t now = inUse.fetch_add(bytes) + bytes;
  int64_t before = peak.load();
  // A failed exchange reloads before, so the loop ends once another thread has stored a peak as
  // high.
  while (now > before && !peak.compare_exchange_weak(before, now)) {
  }
}

void Release(void* memory) {
  if (memory && counting.load(std::memory_order_relaxed)) Count(memory, -1);
  std::free(memory);
}

}  // namespace

void StartCountingHeap() {
  inUse = 0;
  peak = 0;
  counting = true;
}

HeapCount StopCountingHeap() {
  counting = false;
  return HeapCount{peak.load(), inUse.load()};
}

void* operator new(std::size_t size) {
  // malloc(0) may return null, which would be thrown as bad_alloc.
  void* memory = std::malloc(size ? size : 1);
  if (!memory) throw std::bad_alloc();
  if (counting.load(std::memory_order_relaxed)) Count(memory, 1);
  return memory;
}
void operator delete(void* memory) noexcept { Release(memory); }
void operator delete(void* memory, std::size_t) noexcept { Release(memory); }
