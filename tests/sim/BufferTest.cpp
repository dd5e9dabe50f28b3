/*
 * Checks a pool that serves memory blocks in five sizes, from 1024 to 20480 bytes, out of one heap
 * of the simulated platform. A test arms a pool with Init, giving one count per class, takes nodes
 * with Alloc or AllocZeroed and hands them back through the owner stored in the node. A returned
 * block waits in the reserve of its class for the next request. The simulator can make a heap call
 * fail and reports the heap's own figures, so the pool's counts are compared with what the heap
 * really holds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "common/Exception.h"
#include "module/Buffer.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

class BufferTest : public SimTest {
 protected:
  // Other exception types pass through. The fixed text for a call that raised nothing lets one
  // string comparison catch both a missing and a wrong message.
  static std::u16string Raised(const std::function<void()>& f) {
    try {
      f();
    } catch (const LibException& e) {
      return MessageText(e);
    }
    return u"(nothing raised)";
  }
};

TEST_F(BufferTest, TakesTheFirstClassThatFits) {
  ModuleBuffer pool;
  ASSERT_EQ(ModuleBuffer::kArmedNow, pool.Init({20, 20, 20, 10, 2}));
  struct Case {
    uint32_t length;
    uint32_t capacity;
  };
  for (const Case& c : {Case{0, 1024}, Case{1, 1024}, Case{1024, 1024}, Case{1025, 2048},
                        Case{4096, 4096}, Case{4097, 10240}, Case{20480, 20480}}) {
    SCOPED_TRACE(c.length);
    GlobalBufferNode* node = pool.Alloc(c.length);
    EXPECT_EQ(c.capacity, node->capacity);
    EXPECT_EQ(c.capacity, node->owner->BlockSize());
    ModuleBuffer::ReleaseBuffer(node->owner, node);
  }
  EXPECT_EQ(u"请求的内存超过缓冲区最大支持的大小", Raised([&] { pool.Alloc(20481); }));
}

TEST_F(BufferTest, RefusesUntilArmedAndArmsOnce) {
  ModuleBuffer pool;
  EXPECT_EQ(u"ModuleBuffer不能在未初始化以前使用", Raised([&] { pool.Alloc(10); }));
  // One Init uses up the failure and leaves the pool unarmed, so the next Init may still succeed.
  sim::FailNext(sim::Op::kHeapCreate, platform::kErrorNotEnoughMemory);
  EXPECT_EQ(ModuleBuffer::kHeapFailed, pool.Init({1, 1, 1, 1, 1}));
  EXPECT_FALSE(pool.IsArmed());
  ASSERT_EQ(ModuleBuffer::kArmedNow, pool.Init({1, 0, 1, 1, 1}));
  sim::HeapStats stats;
  ASSERT_TRUE(sim::GetHeapStats(pool.Heap(), &stats));
  // Count times block size, summed over the classes: 1024 + 0 * 2048 + 4096 + 10240 + 20480 =
  // 35840 bytes.
  EXPECT_EQ(1024u + 4096 + 10240 + 20480, stats.initialSize);
  EXPECT_EQ(ModuleBuffer::kAlreadyArmed, pool.Init({5, 5, 5, 5, 5}));
  // A class without a count stays unarmed.
  EXPECT_EQ(u"HeapBuffer不能在未初始化以前使用", Raised([&] { pool.Alloc(2000); }));
  EXPECT_NE(nullptr, pool.Alloc(100));
}

TEST_F(BufferTest, FailedHeapAllocationHandsOutNothing) {
  ModuleBuffer pool;
  pool.Init(ModuleBuffer::Counts{1, 1, 1, 1, 1});
  sim::FailNext(sim::Op::kHeapAlloc, 0);
  EXPECT_EQ(u"HeapBuffer::AllocBuffer 内存申请失败", Raised([&] { pool.Alloc(10); }));
  // A block the heap refused must not be counted, or the class would claim memory it does not
  // hold.
  EXPECT_EQ(0u, pool.Class(0).BlockCount());
  EXPECT_NE(nullptr, pool.Alloc(10));
}

TEST_F(BufferTest, ReusesLastInFirstOutWithOldContents) {
  ModuleBuffer pool;
  pool.Init(ModuleBuffer::Counts{1, 1, 1, 1, 1});
  GlobalBufferNode* a = pool.Alloc(10);
  GlobalBufferNode* b = pool.Alloc(10);
  a->used = 3;
  std::memcpy(a->data, "abc", 3);
  b->used = 7;
  ModuleBuffer::ReleaseBuffer(a->owner, a);
  ModuleBuffer::ReleaseBuffer(b->owner, b);
  EXPECT_EQ(b, pool.Alloc(10));
  GlobalBufferNode* again = pool.Alloc(10);
  EXPECT_EQ(a, again);
  EXPECT_EQ(3u, again->used);
  EXPECT_EQ(0, std::memcmp(again->data, "abc", 3));
  // Both a and b are out, so this block does not come from the reserve. The whole 1024 bytes are
  // cleared, not just the 10 asked for.
  GlobalBufferNode* zeroed = pool.AllocZeroed(10);
  EXPECT_EQ(0u, zeroed->used);
  EXPECT_EQ(std::vector<char>(1024, 0), std::vector<char>(static_cast<char*>(zeroed->data),
                                                          static_cast<char*>(zeroed->data) + 1024));
  // Nothing to give back: ignored.
  ModuleBuffer::ReleaseBuffer(a->owner, nullptr);
  GlobalBufferNode stray(a->owner, 1024);
  ModuleBuffer::ReleaseBuffer(a->owner, &stray);
  // The reserve was already empty, so 0 shows that the stack node was not linked in, where it
  // would dangle after the test returns.
  EXPECT_EQ(0u, a->owner->FreeCount());
  EXPECT_EQ(u"HeapBuffer::GlobalBufferNode::GlobalBufferNode中存在非法的参数",
            Raised([&] { GlobalBufferNode bad(nullptr, 1024); }));
}

TEST_F(BufferTest, ReserveAboveFiftyShrinksToTwentyOne) {
  ModuleBuffer pool;
  pool.Init(ModuleBuffer::Counts{1, 1, 1, 1, 1});
  HeapBuffer& small = pool.Class(0);
  std::vector<GlobalBufferNode*> nodes;
  for (int i = 0; i < 51; ++i) nodes.push_back(pool.Alloc(1));
  for (int i = 0; i < 49; ++i) ModuleBuffer::ReleaseBuffer(&small, nodes[i]);
  EXPECT_EQ(49u, small.FreeCount());
  ModuleBuffer::ReleaseBuffer(&small, nodes[49]);
  EXPECT_EQ(50u, small.FreeCount());
  EXPECT_EQ(51u, small.BlockCount());
  ModuleBuffer::ReleaseBuffer(&small, nodes[50]);  // the 51st: trimmed, itself first
  // 51 waiting blocks exceed the limit of 50, so 30 go back to the heap and 21 stay.
  EXPECT_EQ(21u, small.FreeCount());
  EXPECT_EQ(21u, small.BlockCount());
  sim::HeapStats stats;
  ASSERT_TRUE(sim::GetHeapStats(pool.Heap(), &stats));
  EXPECT_EQ(21u, stats.liveBlocks);
  // The survivors are the first 21 released, reused newest first.
  EXPECT_EQ(nodes[20], pool.Alloc(1));
}

TEST_F(BufferTest, DestroyingThePoolDestroysItsHeap) {
  const size_t before = sim::LiveHeaps();
  {
    ModuleBuffer pool;
    pool.Init(ModuleBuffer::Counts{1, 1, 1, 1, 1});
    pool.Alloc(10);  // never given back: goes with the heap
    EXPECT_EQ(before + 1, sim::LiveHeaps());
  }
  EXPECT_EQ(before, sim::LiveHeaps());
}

}  // namespace
