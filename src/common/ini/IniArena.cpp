/*
 * Supplies the arena's blocks when the current one has no room, creating the heap on first need,
 * also after a release.
 */
#include "common/ini/IniArena.h"

#include <algorithm>

namespace corvalelib {

void* IniArena::AllocateInNewBlock(size_t bytes) {
  if (bytes > blockBytes / 2) return AllocateBlock(bytes + kTailSlack);
  char* block = static_cast<char*>(AllocateBlock(blockBytes));
  if (!block) return nullptr;
  next = block + bytes;
  // Holds back the slack, so a block copy past the last record stays inside: 262,128 of the first
  // 262,144 bytes are usable.
  end = block + blockBytes - kTailSlack;
  blockBytes = std::min(2 * blockBytes, kLargestBlockBytes);
  return block;
}

void* IniArena::AllocateBlock(size_t bytes) {
  if (!heap) heap.reset(platform::HeapCreate(0, 0, 0));
  if (!heap) return nullptr;
  void* block = platform::HeapAlloc(heap.get(), 0, bytes);
  if (block) heldBytes += bytes;
  return block;
}

void IniArena::Release() {
  heap.reset();
  // Equal pointers leave no room, so the next record asks for a new block.
  next = end = nullptr;
  blockBytes = kFirstBlockBytes;
  heldBytes = 0;
}

}  // namespace corvalelib
