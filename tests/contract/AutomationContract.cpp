/*
 * Pins how BSTR strings and variants behave behind the platform layer: length, termination,
 * clearing and ownership. Each test starts from a reset platform and makes its own values, so the
 * tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Automation.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

class AutomationContract : public testing::Test {
 protected:
  void SetUp() override { contract::ResetPlatform(); }
};

TEST_F(AutomationContract, StringKeepsTheTextUpToItsTerminator) {
  struct Case {
    const char16_t* text;
    std::u16string want;
  };
  // The last text has a terminator inside: the copy stops there, so the wanted length is 2 and not
  // 5.
  const Case cases[] = {
      {u"", u""},
      {u"root\\SecurityCenter2", u"root\\SecurityCenter2"},
      {u"\u6740\u6bd2 AV", u"\u6740\u6bd2 AV"},
      {u"ab\0cd", u"ab"},
  };
  for (const Case& c : cases) {
    UniqueBstr text(SysAllocString(c.text));
    ASSERT_TRUE(text);
    EXPECT_EQ(c.want.size(), SysStringLen(text.get()));
    EXPECT_EQ(c.want, BstrText(text.get()));
    // The terminator lies just past the counted length, which leaves it out.
    EXPECT_EQ(u'\0', text.get()[c.want.size()]);
  }
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
  EXPECT_EQ(0u, SysStringLen(nullptr));
  EXPECT_TRUE(BstrText(nullptr).empty());
}

TEST_F(AutomationContract, ClearingEmptiesTheVariant) {
  const struct {
    uint16_t vt;
    const char16_t* text;
  } cases[] = {{kVtEmpty, nullptr}, {kVtNull, nullptr}, {kVtI4, nullptr},
               {kVtBool, nullptr},  {kVtBstr, u"x"},    {kVtBstr, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vt);
    Variant value;
    VariantInit(&value);
    EXPECT_EQ(kVtEmpty, value.vt);
    value.vt = c.vt;
    // The last case allocates from null and so gets a null string: clearing must cope with a
    // string variant that holds none.
    value.bstrVal = c.vt == kVtBstr ? SysAllocString(c.text) : nullptr;
    EXPECT_EQ(kSOk, VariantClear(&value));
    EXPECT_EQ(kVtEmpty, value.vt);
  }
}

TEST_F(AutomationContract, VariantOwnerHandsOutAnEmptyVariant) {
  UniqueVariant value;
  EXPECT_EQ(kVtEmpty, value->vt);
  Variant* slot = value.put();
  slot->vt = kVtBstr;  // what IWbemClassObject::Get does with it
  slot->bstrVal = SysAllocString(u"Defender");
  EXPECT_EQ(u"Defender", BstrText(value->bstrVal));
  // A second put has to hand out an empty variant again, though the owner still held a string.
  slot = value.put();
  EXPECT_EQ(kVtEmpty, slot->vt);
  slot->vt = kVtBool;
  slot->boolVal = kVariantTrue;
  UniqueVariant moved(std::move(value));
  // The source must be empty after the move, or two owners would clear the same value.
  EXPECT_EQ(kVtEmpty, value->vt);
  EXPECT_EQ(kVtBool, moved->vt);
  EXPECT_EQ(kVariantTrue, moved->boolVal);
}

}  // namespace
