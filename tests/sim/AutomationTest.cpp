#include <gtest/gtest.h>

#include <utility>

#include "platform/Automation.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using namespace platform;

namespace {

class AutomationTest : public SimTest {
 protected:
  // A variant holding a fresh string, as IWbemClassObject::Get fills one.
  static void FillWithText(UniqueVariant& value, const char16_t* text) {
    Variant* slot = value.put();
    slot->vt = kVtBstr;
    slot->bstrVal = SysAllocString(text);
  }
};

// The sim knows every live string (and stops at a string freed twice), so each count below is
// what the owners really freed.
TEST_F(AutomationTest, OwnersFreeEachStringOnce) {
  const size_t before = sim::LiveBstrs();
  {
    UniqueBstr text(SysAllocString(u"root\\SecurityCenter"));
    UniqueBstr moved(std::move(text));
    *moved.put() = SysAllocString(u"WQL");  // the first one is freed
    EXPECT_EQ(before + 1, sim::LiveBstrs());
    char16_t* handedOut = moved.release();
    EXPECT_EQ(before + 1, sim::LiveBstrs());
    SysFreeString(handedOut);
    EXPECT_EQ(before, sim::LiveBstrs());

    UniqueVariant value;
    FillWithText(value, u"first");
    FillWithText(value, u"second");  // put() freed "first"
    EXPECT_EQ(before + 1, sim::LiveBstrs());
    UniqueVariant target;
    FillWithText(target, u"third");
    target = std::move(value);  // frees "third", takes "second"
    EXPECT_EQ(before + 1, sim::LiveBstrs());
    EXPECT_EQ(u"second", BstrText(target->bstrVal));
    UniqueVariant taken(std::move(target));
    target.reset();  // empty: nothing to free
    EXPECT_EQ(before + 1, sim::LiveBstrs());
  }
  EXPECT_EQ(before, sim::LiveBstrs());
}

TEST_F(AutomationTest, AllocationCanBeMadeToFail) {
  const size_t before = sim::LiveBstrs();
  sim::FailNext(sim::Op::kSysAllocString, kErrorNotEnoughMemory);
  EXPECT_EQ(nullptr, SysAllocString(u"root\\SecurityCenter"));
  EXPECT_EQ(before, sim::LiveBstrs());
  UniqueBstr next(SysAllocString(u"root\\SecurityCenter"));
  EXPECT_TRUE(next);
}

}  // namespace
