#include <gtest/gtest.h>

#include <string>

#include "platform/Registry.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

constexpr char16_t kKey[] = u"Software\\QEN Contract";

class RegistryStringContract : public testing::Test {
 protected:
  void SetUp() override { contract::ResetPlatform(); }
  void TearDown() override { contract::RemoveRegistryValue(kKey, u"Text"); }
};

TEST_F(RegistryStringContract, ReadsAStringWhole) {
  contract::SetRegistryString(kKey, u"Text", u"k7m2p9q4x");
  char16_t buffer[16];
  uint32_t chars = 0;
  ASSERT_EQ(kErrorSuccess,
            RegGetString(kHkeyLocalMachine, kKey, u"TEXT", buffer, std::size(buffer), &chars));
  EXPECT_EQ(9u, chars);
  EXPECT_EQ(u"k7m2p9q4x", std::u16string(buffer));
}

TEST_F(RegistryStringContract, MissingAndTooLongValuesLeaveNothing) {
  contract::SetRegistryString(kKey, u"Text", u"k7m2p9q4x");
  struct Case {
    const char* name;
    const char16_t* key;
    const char16_t* value;
    uint32_t capacity;
    uint32_t error;
  };
  const Case cases[] = {
      {"missing value", kKey, u"None", 16, kErrorFileNotFound},
      {"missing key", u"Software\\QEN Contract None", u"Text", 16, kErrorFileNotFound},
      {"no room for the terminator", kKey, u"Text", 9, kErrorMoreData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char16_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    uint32_t chars = 77;
    EXPECT_EQ(c.error, RegGetString(kHkeyLocalMachine, c.key, c.value, buffer, c.capacity, &chars));
    EXPECT_EQ(77u, chars);
    EXPECT_EQ(std::u16string(c.capacity, u'\0'), std::u16string(buffer, c.capacity));
  }
}

}  // namespace
