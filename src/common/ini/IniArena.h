// The memory of one INI document: the sections, entries and key tables made from its lines,
// cut from blocks of a private heap in the order they are made; the heap goes away as a whole.
// Nothing is freed singly, so a record costs a pointer bump. The blocks double in size up to
// 1 MiB and stay there, so that a large document holds less than a block more than its records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Heap.h"

namespace corvalelib {

class IniArena {
 public:
  // Every record is aligned for pointers, the strictest member the reader's records have.
  static constexpr size_t kAlignment = alignof(void*);
  // A record may be written up to this many bytes past its end, so that texts can be copied in
  // whole 16-byte blocks; what lands there belongs to no record yet.
  static constexpr size_t kTailSlack = 16;

  IniArena() = default;
  IniArena(const IniArena&) = delete;
  IniArena& operator=(const IniArena&) = delete;

  // Null when the heap or a block of it cannot be had; never throws.
  void* Allocate(size_t bytes) {
    bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    if (bytes > static_cast<size_t>(end - next)) return AllocateInNewBlock(bytes);
    void* record = next;
    next += bytes;
    return record;
  }
  // Frees every record at once.
  void Release();
  // The bytes of the blocks taken from the heap so far.
  size_t HeldBytes() const { return heldBytes; }

 private:
  // The first block holds a small document. A record of more
  // than half the next block gets a block of its own, and the current block stays in use.
  static constexpr size_t kFirstBlockBytes = 256 * 1024;
  static constexpr size_t kLargestBlockBytes = 1024 * 1024;

  void* AllocateInNewBlock(size_t bytes);
  void* AllocateBlock(size_t bytes);

  platform::UniqueHeap heap;
  char* next = nullptr;
  char* end = nullptr;
  size_t blockBytes = kFirstBlockBytes;  // of the next block
  size_t heldBytes = 0;
};

}  // namespace corvalelib
