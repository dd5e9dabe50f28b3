#include "platform/Heap.h"

#include "platform/win32/Win32.h"

namespace platform {

Handle HeapCreate(uint32_t options, size_t initialSize, size_t maximumSize) {
  return ::HeapCreate(options, initialSize, maximumSize);
}
void* HeapAlloc(Handle heap, uint32_t flags, size_t bytes) {
  return ::HeapAlloc(heap, flags, bytes);
}
bool HeapFree(Handle heap, uint32_t flags, void* block) {
  return ::HeapFree(heap, flags, block) != FALSE;
}
bool HeapDestroy(Handle heap) { return ::HeapDestroy(heap) != FALSE; }

}  // namespace platform
