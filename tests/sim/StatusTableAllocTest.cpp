// CheckManageStatus when the status table cannot take a text.
#include <gtest/gtest.h>

#include <string>

#include "module/ModuleBase.h"
#include "tests/support/FailingNew.h"
#include "tests/support/sim/SimFixture.h"

namespace {

using corvalelib::CorvaleModule;

class StatusModule : public CorvaleModule {
 public:
  void GetModuleVersion(ModuleVersion*) override {}
  void TestRule() override {}
};

class StatusTableAllocTest : public ImageTest {
 protected:
  // Calls CheckManageStatus with the allocation number `failing` (0: the first) failing.
  int32_t CheckWithFailure(int failing, uint32_t id, const std::u16string& text) {
    FailAllocationAfter(failing);
    const int32_t result = module.CheckManageStatus(1, id, text.c_str());
    EXPECT_TRUE(AllocationFailed()) << "allocation " << failing << " was not made";
    return result;
  }

  StatusModule module;
};

TEST_F(StatusTableAllocTest, ATextTheTableCannotTakeIsLoggedAndLetThrough) {
  // Longer than a string keeps in place, so storing it allocates the node, then the text.
  const std::u16string first = u"first text of an id";
  const std::u16string second = u"second, longer text of the id";
  const auto logged = [](uint32_t id, const std::u16string& text) {
    return LogHas("\tCan not assign ID " + std::to_string(id) + " which should have string [" +
                  std::string(text.begin(), text.end()) + "]\r\n");
  };
  for (uint32_t id : {0u, 1u}) {
    SCOPED_TRACE(id);
    const int failing = static_cast<int>(id);
    EXPECT_EQ(0, CheckWithFailure(failing, id, first));
    EXPECT_TRUE(logged(id, first));
    // Nothing was stored: the same text is new again, and now it is kept.
    EXPECT_EQ(0, module.CheckManageStatus(1, id, first.c_str()));
    EXPECT_EQ(-2, module.CheckManageStatus(1, id, first.c_str()));
  }
  // A replacement that fails keeps the old text.
  EXPECT_EQ(0, CheckWithFailure(0, 1, second));
  EXPECT_TRUE(logged(1, second));
  EXPECT_EQ(-2, module.CheckManageStatus(1, 1, first.c_str()));
}

}  // namespace
