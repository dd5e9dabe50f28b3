// A section's numbered texts when a conversion fails: values of ASCII alone are converted in one
// call, and when it fails, each on its own, so that a failure drops no more than the value whose
// own conversion fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "policy/PolicyIniFile.h"
#include "tests/support/PolicyFolder.h"
#include "tests/support/sim/SimFixture.h"

namespace {

using PolicyIniFileFaultTest = SimTest;

// "a|b|": the texts appended, each NUL shown as '|' and each unit beyond ASCII as '?'.
std::string Shown(const std::u16string& texts) {
  std::string out;
  for (const char16_t unit : texts)
    out += unit == u'\0' ? '|' : unit >= 0x80 ? '?' : static_cast<char>(unit);
  return out;
}

TEST_F(PolicyIniFileFaultTest, AFailedConversionDropsOnlyItsOwnValue) {
  struct Case {
    const char* name;
    const char* keys;
    uint32_t failing;  // conversions that fail, from the first
    const char* texts;
  };
  const Case cases[] = {
      {"ascii: the joined call fails, each value is converted again", "k0=one\nk1=two\n", 1,
       "one|two|"},
      {"ascii: the joined call and the first value fail", "k0=one\nk1=two\n", 2, "two|"},
      {"not ascii: each value on its own from the start", "k0=\xC3\xA9\nk1=two\n", 1, "two|"},
      {"no failure", "k0=\xC3\xA9\nk1=\nk2=two\n", 0, "?|two|"},
  };
  PolicyFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CPolicyIniFile file(folder.Write("list.ini", std::string("[s]\n") + c.keys).c_str());
    ASSERT_TRUE(file.IsLoaded());
    if (c.failing)
      sim::FailNext(sim::Op::kMultiByteToWideChar, platform::kErrorNoUnicodeTranslation, c.failing);
    std::u16string texts;
    const uint32_t count = file.AppendNumberedTexts(file.Section("s"), "k", 3, &texts);
    sim::ClearFaults();
    const std::string shown = Shown(texts);
    EXPECT_EQ(c.texts, shown);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '|'), count);
  }
}

}  // namespace
