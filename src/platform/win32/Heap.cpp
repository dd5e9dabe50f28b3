/*
 * Forwards private heap calls to Win32. A block must be freed to the heap it came from, and
 * destroying a heap releases its remaining blocks at once.
 */
#include "platform/Heap.h"

#include "platform/win32/Win32.h"

namespace platform {

// A maximumSize of 0 lets the heap grow; any other value caps it.
HeapHandle HeapCreate(uint32_t options, size_t initialSize, size_t maximumSize) {
  return win32::FromWin<HeapHandle>(::HeapCreate(options, initialSize, maximumSize));
}
void* HeapAlloc(HeapHandle heap, uint32_t flags, size_t bytes) {
  return ::HeapAlloc(win32::ToWin(heap), flags, bytes);
}
bool HeapFree(HeapHandle heap, uint32_t flags, void* block) {
  return ::HeapFree(win32::ToWin(heap), flags, block) != FALSE;
}
bool HeapDestroy(HeapHandle heap) { return ::HeapDestroy(win32::ToWin(heap)) != FALSE; }

}  // namespace platform
