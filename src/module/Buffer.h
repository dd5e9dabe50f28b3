// The buffer pool: one private heap, five size classes of fixed-size blocks, reuse of released
// blocks last-in first-out, and a bounded reserve. A block records the class that made it, so
// it goes back without its size being known.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/Lock.h"
#include "platform/Heap.h"

namespace corvalelib {

class HeapBuffer {
 public:
  struct GlobalBufferNode {
    GlobalBufferNode(HeapBuffer* owner, uint32_t capacity);

    HeapBuffer* owner;
    uint32_t capacity;
    void* data = nullptr;  // null once the block is destroyed
    uint32_t used = 0;     // set by the block's user

   private:
    friend class HeapBuffer;
    // The owner's lists are threaded through the nodes, so neither list allocates.
    GlobalBufferNode* nextFree = nullptr;
    GlobalBufferNode* previousBlock = nullptr;
    GlobalBufferNode* nextBlock = nullptr;
  };

  static constexpr uint32_t kDefaultBlockSize = 1024;
  static constexpr size_t kMaxReserve = 50;      // more free blocks than this are trimmed...
  static constexpr size_t kTrimmedReserve = 21;  // ...down to this many

  explicit HeapBuffer(uint32_t blockSize);
  ~HeapBuffer();
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;

  // Records the heap and allows blocks to be handed out.
  void Arm(platform::HeapHandle heap);
  bool IsArmed() const { return state == kArmed; }
  GlobalBufferNode* AllocBuffer();
  void ReleaseBuffer(GlobalBufferNode* node);

  uint32_t BlockSize() const { return blockSize; }
  size_t FreeCount();
  size_t BlockCount();

 private:
  enum : int32_t { kConstructed = 1, kArmed = 2 };

  int32_t state = kConstructed;
  uint32_t blockSize;
  platform::HeapHandle heap = nullptr;
  void Unlink(GlobalBufferNode* node);  // from allBlocks

  Mutex lock;
  GlobalBufferNode* freeList = nullptr;  // most recently released first
  size_t freeCount = 0;
  GlobalBufferNode* firstBlock = nullptr;  // allBlocks, in order of making
  GlobalBufferNode* lastBlock = nullptr;
  size_t blockCount = 0;
};

using GlobalBufferNode = HeapBuffer::GlobalBufferNode;

// A block held by its user: it goes back to the class that made it unless ownership moves on.
struct ReturnToClass {
  void operator()(GlobalBufferNode* node) const { node->owner->ReleaseBuffer(node); }
};
using PooledBlock = std::unique_ptr<GlobalBufferNode, ReturnToClass>;

class ModuleBuffer {
 public:
  static constexpr size_t kClassCount = 5;
  using Counts = std::array<uint32_t, kClassCount>;
  static constexpr std::array<uint32_t, kClassCount> kSizes = {1024, 2048, 4096, 10240, 20480};

  // Init results.
  static constexpr uint32_t kArmedNow = 0;
  static constexpr uint32_t kAlreadyArmed = 1;
  static constexpr uint32_t kHeapFailed = 3;

  ModuleBuffer();
  ~ModuleBuffer();
  ModuleBuffer(const ModuleBuffer&) = delete;
  ModuleBuffer& operator=(const ModuleBuffer&) = delete;

  // Creates the private heap sized for the counts and arms every class with a count.
  uint32_t Init(const Counts& counts);
  bool IsArmed() const { return state == kArmed; }
  // A block of the first class at least `length` bytes large; throws LibException.
  GlobalBufferNode* Alloc(uint32_t length);
  // Alloc with `used` 0 and the whole block cleared.
  GlobalBufferNode* AllocZeroed(uint32_t length);
  static void ReleaseBuffer(HeapBuffer* owner, GlobalBufferNode* node);

  HeapBuffer& Class(size_t index) { return *classes[index]; }
  platform::HeapHandle Heap() const { return heap.get(); }

 private:
  enum : int32_t { kConstructed = 1, kArmed = 2 };

  std::array<std::unique_ptr<HeapBuffer>, kClassCount> classes;
  int32_t state = kConstructed;
  platform::UniqueHeap heap;  // destroyed by the destructor after the classes
};

}  // namespace corvalelib
