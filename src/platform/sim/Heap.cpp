// Private heaps of the simulated Windows: an arena that knows its blocks, so that tests can
// see what is live and HeapDestroy frees everything at once.
#include "platform/Heap.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/sim/SimState.h"

namespace {

class SimHeap : public sim::detail::Object {
 public:
  explicit SimHeap(size_t initial) : initial_(initial) {}
  ~SimHeap() override {
    for (auto& [block, size] : blocks_) std::free(block);
  }
  // Out of memory, also for the sim's own record of the block, is a null block, as HeapAlloc
  // answers it: nothing throws out of a Windows call.
  void* Alloc(size_t bytes) {
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block) return nullptr;
    try {
      std::lock_guard lock(mutex_);
      blocks_.emplace(block, bytes);
    } catch (const std::bad_alloc&) {
      std::free(block);
      return nullptr;
    }
    return block;
  }
  bool Free(void* block) {
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) return false;
    std::free(block);
    blocks_.erase(it);
    return true;
  }
  sim::HeapStats Stats() {
    std::lock_guard lock(mutex_);
    size_t bytes = 0;
    for (auto& [block, size] : blocks_) bytes += size;
    return sim::HeapStats{blocks_.size(), bytes, initial_};
  }

 private:
  std::mutex mutex_;
  std::unordered_map<void*, size_t> blocks_;
  size_t initial_;
};

std::mutex& HeapsMutex() {
  static std::mutex mutex;
  return mutex;
}
size_t& HeapCount() {
  static size_t count = 0;
  return count;
}

}  // namespace

namespace sim {

bool GetHeapStats(platform::HeapHandle heap, HeapStats* stats) {
  auto target = detail::FindAs<SimHeap>(heap);
  if (!target) return false;
  *stats = target->Stats();
  return true;
}

size_t LiveHeaps() {
  std::lock_guard lock(HeapsMutex());
  return HeapCount();
}

}  // namespace sim

namespace platform {

HeapHandle HeapCreate(uint32_t options, size_t initialSize, size_t maximumSize) {
  if (sim::detail::Injected(sim::Op::kHeapCreate)) return nullptr;
  // Out of memory for the sim's own bookkeeping is a null heap, as HeapCreate answers it, and
  // the heap is counted once it exists.
  HeapHandle heap = nullptr;
  try {
    heap = sim::detail::Insert<HeapHandle>(std::make_shared<SimHeap>(initialSize));
  } catch (const std::bad_alloc&) {
    platform::SetLastError(platform::kErrorNotEnoughMemory);
    return nullptr;
  }
  std::lock_guard lock(HeapsMutex());
  ++HeapCount();
  return heap;
}

void* HeapAlloc(HeapHandle heap, uint32_t flags, size_t bytes) {
  // HeapAlloc leaves the last error alone when it fails.
  if (sim::detail::TakeFault(sim::Op::kHeapAlloc)) return nullptr;
  auto target = sim::detail::FindAs<SimHeap>(heap);
  return target ? target->Alloc(bytes) : nullptr;
}

bool HeapFree(HeapHandle heap, uint32_t flags, void* block) {
  if (!block) return true;
  auto target = sim::detail::FindAs<SimHeap>(heap);
  if (!target || !target->Free(block)) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  return true;
}

bool HeapDestroy(HeapHandle heap) {
  if (!sim::detail::FindAs<SimHeap>(heap) || !sim::detail::Remove(heap)) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  std::lock_guard lock(HeapsMutex());
  --HeapCount();
  return true;
}

}  // namespace platform
