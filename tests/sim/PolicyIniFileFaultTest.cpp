// A section's numbered texts when a conversion fails: values of ASCII alone are kept as their
// bytes and need none, and other values are converted each on its own, so that a failure drops
// no more than the value whose own conversion fails.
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
    const char* ascii;
    const char* wide;
  };
  const Case cases[] = {
      {"ascii: kept as bytes, nothing converted", "k0=one\nk1=\nk2=two\n", 1, "one|two|", ""},
      {"not ascii: each value on its own, the first failing", "k0=\xC3\xA9\nk1=two\n", 1, "",
       "two|"},
      {"not ascii: the ascii values converted too, the second failing",
       "k0=\xC3\xA9\nk1=two\nk2=three\n", 2, "", "three|"},
      {"no failure", "k0=\xC3\xA9\nk1=\nk2=two\n", 0, "", "?|two|"},
  };
  PolicyFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CPolicyIniFile file(folder.Write("list.ini", std::string("[s]\n") + c.keys).c_str());
    ASSERT_TRUE(file.IsLoaded());
    if (c.failing)
      sim::FailNext(sim::Op::kMultiByteToWideChar, platform::kErrorNoUnicodeTranslation, c.failing);
    corvalelib::AnsiStringView ascii;
    std::u16string wide;
    file.WalkKeys(file.Section("s"), {}, {}, "k");
    const uint32_t count = file.AppendWalkedTexts(3, &ascii, &wide);
    sim::ClearFaults();
    const std::string shownAscii = Shown(std::u16string(ascii.begin(), ascii.end()));
    const std::string shownWide = Shown(wide);
    EXPECT_EQ(c.ascii, shownAscii);
    EXPECT_EQ(c.wide, shownWide);
    EXPECT_EQ(std::count(shownAscii.begin(), shownAscii.end(), '|') +
                  std::count(shownWide.begin(), shownWide.end(), '|'),
              count);
  }
}

}  // namespace
