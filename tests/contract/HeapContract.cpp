#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/Heap.h"
#include "platform/OsVersion.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

class HeapContract : public testing::Test {
 protected:
  void SetUp() override { contract::ResetPlatform(); }
};

TEST_F(HeapContract, PrivateHeapGrowsBeyondItsInitialSize) {
  UniqueHeap heap(HeapCreate(0, 4096, 0));
  ASSERT_TRUE(heap);
  std::vector<void*> blocks;
  for (int i = 0; i < 64; ++i) {
    void* block = HeapAlloc(heap.get(), 0, 20480);
    ASSERT_NE(nullptr, block) << i;
    std::memset(block, i, 20480);
    blocks.push_back(block);
  }
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(i), static_cast<unsigned char*>(blocks[i])[20479]);
    EXPECT_TRUE(HeapFree(heap.get(), 0, blocks[i]));
  }
  EXPECT_NE(nullptr, HeapAlloc(heap.get(), 0, 1));  // left for HeapDestroy to take
  EXPECT_TRUE(HeapDestroy(heap.release()));
}

// What the machine reports is its own: under Wine this pins that the seam asks for the extended
// record, whose product type the server gate reads (the short record has none); on the sim it
// pins the workstation that Reset restores, which the native tests of the gate start from.
TEST_F(HeapContract, VersionQueryReportsAWorkstation) {
  OsVersionInfo info{};
  ASSERT_TRUE(GetVersionEx(&info));
  EXPECT_GE(info.majorVersion, 5u);
  EXPECT_EQ(2u, info.platformId);
  EXPECT_EQ(kProductWorkstation, info.productType);
}

}  // namespace
