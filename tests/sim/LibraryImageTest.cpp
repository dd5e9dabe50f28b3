// Loading and unloading the library image, also when a step fails on the way.
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dll/LibraryImage.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

namespace {

class LibraryImageTest : public SimTest {
 protected:
  // Unload comes before the base TearDown so that the image goes while the simulation it was
  // loaded in is still up, even when a failed assertion ended the test early.
  void TearDown() override {
    LibraryImage::Unload();
    SimTest::TearDown();
  }
};

TEST_F(LibraryImageTest, FailedInitialisationLeavesNoImageBehind) {
  const size_t heaps = sim::LiveHeaps();
  // The fault is used up by one wait, which is why the second Load below succeeds without anything
  // being disarmed.
  sim::FailNext(sim::Op::kWaitForSingleObject, platform::kErrorInvalidHandle);  // the log's lock
  EXPECT_THROW(LibraryImage::Load(), corvalelib::CorvaleLibLockException);
  EXPECT_EQ(nullptr, LibraryImage::Current());
  EXPECT_EQ(heaps, sim::LiveHeaps());
  LibraryImage::Unload();  // nothing to do
  ASSERT_TRUE(LibraryImage::Load());
  EXPECT_NE(nullptr, LibraryImage::Current());
}

TEST_F(LibraryImageTest, FailingExitStillTearsTheImageDown) {
  const size_t heaps = sim::LiveHeaps();
  ASSERT_TRUE(LibraryImage::Load());
  EXPECT_EQ(heaps + 1, sim::LiveHeaps());
  // Armed after Load, whose own wait on the lock would otherwise consume it; here it has to hit
  // Unload.
  sim::FailNext(sim::Op::kWaitForSingleObject, platform::kErrorInvalidHandle);
  EXPECT_THROW(LibraryImage::Unload(), corvalelib::CorvaleLibLockException);
  EXPECT_EQ(nullptr, LibraryImage::Current());
  EXPECT_EQ(heaps, sim::LiveHeaps());
}

}  // namespace
