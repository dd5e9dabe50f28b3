// The conversions against Windows itself, checked against the bytes the code pages define:
// UTF-8 on every system, the ANSI code page as 1252 in the prefix's default run and as 936 in
// the run under a Chinese locale.
#include <gtest/gtest.h>

#include <string>

#include "common/text/TextConvert.h"
#include "tests/support/win32/Windows.h"

using namespace corvalelib;

namespace {

const std::u16string kLoneSurrogate = std::u16string(u"a") + char16_t(0xD800) + u"b";

TEST(TextConvertTest, Utf8IsTheSameOnEverySystem) {
  struct Case {
    const char* name;
    std::u16string text;
    const char* utf8;
  };
  const Case cases[] = {
      {"ascii", u"C:\\policy\\avlist.ini", "C:\\policy\\avlist.ini"},
      {"chinese", u"中文杀毒软件",
       "\xE4\xB8\xAD\xE6\x96\x87\xE6\x9D\x80\xE6\xAF\x92\xE8\xBD\xAF\xE4\xBB\xB6"},
      {"latin", u"Caf\u00E9 \u20AC", "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"supplementary", u"a\U0001F600b",
       "a\xF0\x9F\x98\x80"
       "b"},
      {"lone surrogate", kLoneSurrogate,
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.utf8, WideToUtf8(c.text.c_str()));
  }
}

TEST(TextConvertTest, AnsiTextIsCodePage1252OnAWesternSystem) {
  if (::GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << ::GetACP();
  struct Case {
    const char* name;
    std::u16string text;
    const char* ansi;
    std::u16string readBack;  // what the ANSI bytes read as
  };
  const Case cases[] = {
      {"ascii", u"C:\\policy\\avlist.ini", "C:\\policy\\avlist.ini", u"C:\\policy\\avlist.ini"},
      {"latin", u"Caf\u00E9 \u20AC", "Caf\xE9 \x80", u"Caf\u00E9 \u20AC"},
      {"chinese", u"中文杀毒", "????", u"????"},
      {"supplementary", u"a\U0001F600b", "a??b", u"a??b"},
      {"lone surrogate", kLoneSurrogate, "a?b", u"a?b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ansi, WideToAnsi(c.text.c_str()));
    EXPECT_EQ(c.readBack, AnsiToWide(c.ansi));
  }
  // Bytes of another code page read as the system's ANSI text.
  EXPECT_EQ(u"\u00D6\u00D0\u00CE\u00C4 \u20AC\u00FF", AnsiToWide("\xD6\xD0\xCE\xC4 \x80\xFF"));
}

// Run by CTest a second time in a Chinese locale, where Wine's ANSI code page is 936.
TEST(TextConvertTest, AnsiTextIsCodePage936OnAChineseSystem) {
  if (::GetACP() != 936) GTEST_SKIP() << "ANSI code page " << ::GetACP();
  const std::string gbk = "\xD6\xD0\xCE\xC4\xC9\xB1\xB6\xBE";
  EXPECT_EQ(gbk.c_str(), WideToAnsi(u"中文杀毒"));
  EXPECT_EQ(u"中文杀毒", AnsiToWide(gbk.c_str()));
  EXPECT_EQ("C:\\policy\\avlist.ini", WideToAnsi(u"C:\\policy\\avlist.ini"));
  EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87", WideToUtf8(u"中文"));
}

}  // namespace
