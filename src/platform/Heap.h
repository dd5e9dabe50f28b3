// Private heaps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Types.h"
#include "platform/UniqueHandle.h"

namespace platform {

// HeapCreate(options, initial, maximum): null on failure; a maximum of 0 makes it growable.
HeapHandle HeapCreate(uint32_t options, size_t initialSize, size_t maximumSize);
void* HeapAlloc(HeapHandle heap, uint32_t flags, size_t bytes);
bool HeapFree(HeapHandle heap, uint32_t flags, void* block);
bool HeapDestroy(HeapHandle heap);

struct HeapTraits {
  using Type = HeapHandle;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type heap) noexcept { HeapDestroy(heap); }
};
using UniqueHeap = UniqueHandle<HeapTraits>;

}  // namespace platform
