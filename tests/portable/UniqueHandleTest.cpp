/*
 * Checks the owning handle wrapper with a fake handle kind whose close only records the value. The
 * tests release, move, reset and destroy owners, then compare the record with the exact closes
 * expected, in order. All tests share that record, so the fixture empties it before each one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/LastError.h"
#include "platform/Types.h"
#include "platform/UniqueHandle.h"

namespace {

// Never defined: handles are only compared as pointer values, never dereferenced.
struct FakeObject;
using FakeHandle = FakeObject*;

FakeHandle Fake(uintptr_t value) { return reinterpret_cast<FakeHandle>(value); }

std::vector<FakeHandle> closed;

// Closing fails and sets its own last error, as a CloseHandle of a bad handle does.
struct FakeTraits {
  using Type = FakeHandle;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type handle) noexcept {
    closed.push_back(handle);
    platform::SetLastError(platform::kErrorInvalidHandle);
  }
};
using UniqueFake = platform::UniqueHandle<FakeTraits>;

class UniqueHandleTest : public testing::Test {
 protected:
  void SetUp() override { closed.clear(); }
};

TEST_F(UniqueHandleTest, ClosesWhatItOwnsOnce) {
  {
    UniqueFake empty;
    EXPECT_FALSE(empty);
    UniqueFake owner(Fake(0x10));
    EXPECT_TRUE(owner);
    UniqueFake handedOut(Fake(0x20));
    EXPECT_EQ(Fake(0x20), handedOut.release());
    EXPECT_FALSE(handedOut);
  }
  // Checked after the block, once the destructors have run: the empty owner and the released 0x20
  // add nothing.
  EXPECT_EQ(std::vector<FakeHandle>{Fake(0x10)}, closed);
}

TEST_F(UniqueHandleTest, MovingTransfersAndAssigningClosesTheOld) {
  UniqueFake source(Fake(0x10));
  UniqueFake target(Fake(0x20));
  target = std::move(source);
  EXPECT_EQ(std::vector<FakeHandle>{Fake(0x20)}, closed);
  EXPECT_FALSE(source);
  UniqueFake moved(std::move(target));
  EXPECT_FALSE(target);
  EXPECT_EQ(Fake(0x10), moved.get());
  // A self-move must keep 0x10 held; closing it here would put it in the record twice.
  auto& self = moved;
  moved = std::move(self);
  EXPECT_EQ(Fake(0x10), moved.get());
  moved.reset();
  EXPECT_EQ((std::vector<FakeHandle>{Fake(0x20), Fake(0x10)}), closed);
}

TEST_F(UniqueHandleTest, PutClosesTheHeldHandleAndOwnsWhatTheCalleeStores) {
  UniqueFake owner(Fake(0x10));
  FakeHandle* slot = owner.put();
  EXPECT_EQ(std::vector<FakeHandle>{Fake(0x10)}, closed);
  EXPECT_EQ(nullptr, *slot);
  *slot = Fake(0x20);  // what an out-parameter call does
  EXPECT_EQ(Fake(0x20), owner.get());
  owner.reset();
  EXPECT_EQ((std::vector<FakeHandle>{Fake(0x10), Fake(0x20)}), closed);
}

TEST_F(UniqueHandleTest, ClosingKeepsTheLastError) {
  UniqueFake owner(Fake(0x10));
  platform::SetLastError(1234);
  // Closing 0x10 sets kErrorInvalidHandle, so 1234 survives only if the owner restores it around
  // the close.
  owner.reset(Fake(0x20));
  EXPECT_EQ(1234u, platform::GetLastError());
  platform::SetLastError(4321);
  { UniqueFake gone(std::move(owner)); }
  // Here the destructor did the closing, of 0x20 taken over from owner.
  EXPECT_EQ(4321u, platform::GetLastError());
  EXPECT_EQ((std::vector<FakeHandle>{Fake(0x10), Fake(0x20)}), closed);
}

}  // namespace
