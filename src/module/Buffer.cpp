/*
 * Hands out fixed-size memory blocks by size class from one shared heap and keeps released blocks
 * for reuse. ModuleBuffer::Init must run first: it creates the heap and arms the classes, and
 * until then an allocation throws. Each class links its blocks in a list of all blocks and the
 * idle ones also in a free list, both changed under that class's lock.
 */
#include "module/Buffer.h"

#include <cstring>
#include <utility>

#include "common/Exception.h"

namespace corvalelib {

HeapBuffer::GlobalBufferNode::GlobalBufferNode(HeapBuffer* owner, uint32_t capacity)
    : owner(owner), capacity(capacity) {
  if (!owner || capacity == 0) {
    CVL_THROW(LibException, u"HeapBuffer::GlobalBufferNode::GlobalBufferNode中存在非法的参数");
  }
}

HeapBuffer::HeapBuffer(uint32_t blockSize) : blockSize(blockSize ? blockSize : kDefaultBlockSize) {}

// The blocks' memory goes with the heap; only the nodes are deleted here.
HeapBuffer::~HeapBuffer() {
  Lock guard(lock);
  // exchange reads nextBlock before the node is deleted, so the walk never touches a freed node.
  for (GlobalBufferNode* node = firstBlock; node;) delete std::exchange(node, node->nextBlock);
  firstBlock = lastBlock = freeList = nullptr;
  blockCount = freeCount = 0;
}

void HeapBuffer::Arm(platform::HeapHandle newHeap) {
  heap = newHeap;
  state = kArmed;
}

GlobalBufferNode* HeapBuffer::AllocBuffer() {
  if (state != kArmed) CVL_THROW(LibException, u"HeapBuffer不能在未初始化以前使用");
  Lock guard(lock);
  // A reused block keeps its old bytes and its used count; AllocZeroed is the call that clears
  // them.
  if (GlobalBufferNode* node = freeList) {
    freeList = node->nextFree;
    node->nextFree = nullptr;
    --freeCount;
    return node;
  }
  // The node is linked only once it has memory, so a failed allocation deletes it and leaves the
  // lists and counts as they were.
  auto node = std::make_unique<GlobalBufferNode>(this, blockSize);
  node->data = platform::HeapAlloc(heap, 0, blockSize);
  if (!node->data) CVL_THROW(LibException, u"HeapBuffer::AllocBuffer 内存申请失败");
  node->previousBlock = lastBlock;
  (lastBlock ? lastBlock->nextBlock : firstBlock) = node.get();
  lastBlock = node.get();
  ++blockCount;
  return node.release();
}

// The caller holds the lock and has already taken the node off the free list, which is not touched
// here.
void HeapBuffer::Unlink(GlobalBufferNode* node) {
  (node->previousBlock ? node->previousBlock->nextBlock : firstBlock) = node->nextBlock;
  (node->nextBlock ? node->nextBlock->previousBlock : lastBlock) = node->previousBlock;
  --blockCount;
}

void HeapBuffer::ReleaseBuffer(GlobalBufferNode* node) {
  if (!node || !node->data) return;
  Lock guard(lock);
  node->nextFree = freeList;
  freeList = node;
  // Passing kMaxReserve trims down to kTrimmedReserve in one go, not block by block. Trimming
  // starts at the head, where the node just released sits, so a caller must not use it afterwards.
  if (++freeCount <= kMaxReserve) return;
  while (freeCount > kTrimmedReserve) {
    GlobalBufferNode* doomed = freeList;
    freeList = doomed->nextFree;
    --freeCount;
    platform::HeapFree(heap, 0, doomed->data);
    doomed->data = nullptr;
    Unlink(doomed);
    delete doomed;
  }
}

size_t HeapBuffer::FreeCount() {
  Lock guard(lock);
  return freeCount;
}

size_t HeapBuffer::BlockCount() {
  Lock guard(lock);
  return blockCount;
}

ModuleBuffer::ModuleBuffer() {
  for (size_t i = 0; i < kClassCount; ++i) classes[i] = std::make_unique<HeapBuffer>(kSizes[i]);
}

ModuleBuffer::~ModuleBuffer() {
  // The classes keep the raw heap handle, so they go before the heap that backs their blocks.
  for (auto& c : classes) c.reset();
  heap.reset();
}

uint32_t ModuleBuffer::Init(const Counts& counts) {
  if (state != kConstructed) return kAlreadyArmed;
  if (!heap) {
    size_t initial = 0;
    // The counts size the heap at the start and do not cap a class: two classes of 100 and 200
    // bytes with counts 3 and 2 would ask for 700.
    for (size_t i = 0; i < kClassCount; ++i) initial += size_t{kSizes[i]} * counts[i];
    heap.reset(platform::HeapCreate(0, initial, 0));
    if (!heap) return kHeapFailed;
  }
  for (size_t i = 0; i < kClassCount; ++i) {
    // A class without a count stays unarmed and refuses its first block.
    if (!classes[i]->IsArmed() && counts[i] != 0) classes[i]->Arm(heap.get());
  }
  state = kArmed;
  return kArmedNow;
}

// Takes the first class that fits and does not fall through to a larger one when that class is
// unarmed: its AllocBuffer throws.
GlobalBufferNode* ModuleBuffer::Alloc(uint32_t length) {
  if (state != kArmed) CVL_THROW(LibException, u"ModuleBuffer不能在未初始化以前使用");
  for (size_t i = 0; i < kClassCount; ++i)
    if (length <= kSizes[i]) return classes[i]->AllocBuffer();
  CVL_THROW(LibException, u"请求的内存超过缓冲区最大支持的大小");
}

GlobalBufferNode* ModuleBuffer::AllocZeroed(uint32_t length) {
  GlobalBufferNode* node = Alloc(length);
  node->used = 0;
  std::memset(node->data, 0, node->capacity);
  return node;
}

void ModuleBuffer::ReleaseBuffer(HeapBuffer* owner, GlobalBufferNode* node) {
  if (owner) owner->ReleaseBuffer(node);
}

}  // namespace corvalelib
