// The memory of one INI document: records are cut from blocks of a private heap in the order
// they are made, and the heap goes away as a whole. Nothing is freed singly, so a record costs
// a pointer bump, and a document of a hundred thousand entries a few dozen heap blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Heap.h"

namespace corvalelib {

class IniArena {
 public:
  // Every record is aligned for pointers, the strictest member the reader's records have.
  static constexpr size_t kAlignment = alignof(void*);

  // Records that are walked together are cut from a lane of their own: the sections and their
  // table share cache lines instead of lying one between the entries of each section.
  enum class Lane : uint8_t { kSections, kEntries };

  IniArena() = default;
  IniArena(const IniArena&) = delete;
  IniArena& operator=(const IniArena&) = delete;

  // Null when the heap or a block of it cannot be had; never throws.
  void* Allocate(Lane lane, size_t bytes) {
    Cursor& cursor = lanes[static_cast<size_t>(lane)];
    bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    if (bytes > static_cast<size_t>(cursor.end - cursor.next))
      return AllocateInNewBlock(cursor, bytes);
    cursor.latest = cursor.next;
    cursor.next += bytes;
    return cursor.latest;
  }
  // Takes back the lane's latest record, which is then not needed after all.
  void GiveBack(Lane lane, void* record);
  // Frees every record at once.
  void Release();

 private:
  // Small documents fit the first block; a lane's blocks double up to the largest size, and a
  // record of more than a quarter of the lane's next block gets a block of its own.
  static constexpr size_t kFirstBlockBytes = 4 * 1024;
  static constexpr size_t kLargestBlockBytes = 1024 * 1024;

  struct Cursor {
    char* latest = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    size_t blockBytes = kFirstBlockBytes;  // of the lane's next block
  };

  void* AllocateInNewBlock(Cursor& cursor, size_t bytes);
  void* AllocateBlock(size_t bytes);

  platform::UniqueHeap heap;
  Cursor lanes[2];
};

}  // namespace corvalelib
