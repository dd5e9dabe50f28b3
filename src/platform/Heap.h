// Private heaps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Types.h"
#include "platform/UniqueHandle.h"

namespace platform {

// HeapCreate(options, initial, maximum): null on failure; a maximum of 0 makes it growable.
Handle HeapCreate(uint32_t options, size_t initialSize, size_t maximumSize);
void* HeapAlloc(Handle heap, uint32_t flags, size_t bytes);
bool HeapFree(Handle heap, uint32_t flags, void* block);
bool HeapDestroy(Handle heap);

struct HeapTraits {
  using Type = Handle;
  static Type Invalid() { return nullptr; }
  static void Close(Type heap) { HeapDestroy(heap); }
};
using UniqueHeap = UniqueHandle<HeapTraits>;

}  // namespace platform
