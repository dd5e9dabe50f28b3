// Loading and unloading the library image when an allocation fails on the way: nothing of the
// image stays reachable and its heap goes, whichever allocation it was.
#include <gtest/gtest.h>

#include <new>

#include "dll/LibraryImage.h"
#include "platform/sim/Sim.h"
#include "tests/support/FailingNew.h"
#include "tests/support/sim/SimFixture.h"

namespace {

class LibraryImageAllocTest : public SimTest {
 protected:
  void TearDown() override {
    FailAllocationAfter(-1);
    LibraryImage::Unload();
    SimTest::TearDown();
  }
};

TEST_F(LibraryImageAllocTest, AFailedLoadLeavesNoImageBehind) {
  const size_t heaps = sim::LiveHeaps();
  int failing = 0;
  for (;; ++failing) {
    FailAllocationAfter(failing);
    bool loaded = false;
    try {
      loaded = LibraryImage::Load();
    } catch (const std::bad_alloc&) {
    }
    const bool failed = AllocationFailed();
    // A load that went on past the failure (a heap it does without) is an image as any other.
    ASSERT_EQ(loaded, LibraryImage::Current() != nullptr) << "allocation " << failing;
    if (!failed) break;  // every allocation of the load made
    LibraryImage::Unload();
    ASSERT_EQ(nullptr, LibraryImage::Current()) << "allocation " << failing;
    ASSERT_EQ(heaps, sim::LiveHeaps()) << "allocation " << failing;
  }
  EXPECT_GT(failing, 0);
  EXPECT_NE(nullptr, LibraryImage::Current());
}

TEST_F(LibraryImageAllocTest, AFailingUnloadStillTearsTheImageDown) {
  const size_t heaps = sim::LiveHeaps();
  for (int failing = 0;; ++failing) {
    ASSERT_TRUE(LibraryImage::Load());
    ASSERT_EQ(heaps + 1, sim::LiveHeaps());
    FailAllocationAfter(failing);
    try {
      LibraryImage::Unload();
    } catch (const std::bad_alloc&) {
    }
    const bool failed = AllocationFailed();
    ASSERT_EQ(nullptr, LibraryImage::Current()) << "allocation " << failing;
    ASSERT_EQ(heaps, sim::LiveHeaps()) << "allocation " << failing;
    if (!failed) break;
  }
}

}  // namespace
