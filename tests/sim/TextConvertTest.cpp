/*
 * Checks conversion between UTF-16 and the narrow encodings on the simulated Windows: ANSI, UTF-8
 * and code page 936. One test compares whole results for sample texts in both directions; the
 * other makes single system calls fail and expects empty text.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/text/TextConvert.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

using TextConvertTest = SimTest;

// The simulated Windows' ANSI code page is UTF-8, so both narrow forms agree here.
TEST_F(TextConvertTest, ConvertsTheWholeTextWithoutTerminator) {
  struct Case {
    const char* name;
    std::u16string wide;
    std::string narrow;
  };
  const Case cases[] = {
      {"ascii", u"C:\\policy\\avlist.ini", "C:\\policy\\avlist.ini"},
      {"chinese", u"中文杀毒", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x9D\x80\xE6\xAF\x92"},
      {"supplementary", u"a\U0001F600", "a\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.narrow.c_str(), WideToAnsi(c.wide.c_str()));
    EXPECT_EQ(c.narrow.c_str(), WideToUtf8(c.wide.c_str()));
    EXPECT_EQ(c.wide, AnsiToWide(c.narrow.c_str()));
    EXPECT_EQ(c.wide, AnsiToWide(WideToAnsi(c.wide.c_str())));
  }
  // The octal escape ends after three digits, where a hex escape would take the b as another
  // digit. Byte 0xFF never occurs in UTF-8, so it becomes U+FFFD while its neighbours survive.
  EXPECT_EQ(u"a\uFFFDb", AnsiToWide("a\377b"));
  // Exception messages are code page 936 whatever the ANSI code page is.
  EXPECT_EQ("\xD6\xD0\xCE\xC4 ok", WideToCp936(u"中文 ok"));
  EXPECT_EQ(u"中文 ok", Cp936ToWide("\xD6\xD0\xCE\xC4 ok"));
}

TEST_F(TextConvertTest, EmptyAbsentOrFailedGivesEmpty) {
  EXPECT_EQ("", WideToAnsi(nullptr));
  EXPECT_EQ("", WideToUtf8(u""));
  EXPECT_EQ(u"", AnsiToWide(nullptr));
  EXPECT_EQ(u"", AnsiToWide(""));
  sim::FailNext(sim::Op::kWideCharToMultiByte, platform::kErrorInvalidParameter);
  EXPECT_EQ("", WideToAnsi(u"text"));
  sim::FailNext(sim::Op::kMultiByteToWideChar, platform::kErrorNoUnicodeTranslation);
  EXPECT_EQ(u"", AnsiToWide("text"));
  // The fault was spent on the call before, so the same text converts now.
  EXPECT_EQ(u"text", AnsiToWide("text"));
}

}  // namespace
