/*
 * Slow path and teardown of the arena: when a lane's block is full, another is taken from a
 * private heap created on first use.
 */
#include "common/IniArena.h"

#include <algorithm>

namespace corvalelib {

void* IniArena::AllocateInNewBlock(Cursor& cursor, size_t bytes) {
  // The current block stays in use for the records after a large one.
  if (bytes > cursor.blockBytes / 4) return AllocateBlock(bytes);
  char* block = static_cast<char*>(AllocateBlock(cursor.blockBytes));
  if (!block) return nullptr;
  cursor.latest = block;
  cursor.next = block + bytes;
  cursor.end = block + cursor.blockBytes;
  // Blocks grow from 4 KiB through 8 KiB and so on to 1 MiB.
  cursor.blockBytes = std::min(2 * cursor.blockBytes, kLargestBlockBytes);
  return block;
}

void IniArena::GiveBack(Lane lane, void* record) {
  Cursor& cursor = lanes[static_cast<size_t>(lane)];
  // Any other record stays allocated until Release.
  if (record && record == cursor.latest) cursor.next = cursor.latest;
}

void* IniArena::AllocateBlock(size_t bytes) {
  if (!heap) heap.reset(platform::HeapCreate(0, 0, 0));
  if (!heap) return nullptr;
  return platform::HeapAlloc(heap.get(), 0, bytes);
}

void IniArena::Release() {
  heap.reset();
  // The cursors still point into the freed heap and must be reset before the next Allocate.
  for (Cursor& cursor : lanes) cursor = Cursor();
}

}  // namespace corvalelib
