#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "platform/LastError.h"
#include "platform/Types.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

class CodePageContract : public testing::Test {
 protected:
  void SetUp() override { contract::ResetPlatform(); }

  static std::string ToBytes(uint32_t cp, const std::u16string& text) {
    const int n = WideCharToMultiByte(cp, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) {
      EXPECT_EQ(n,
                WideCharToMultiByte(cp, text.data(), static_cast<int>(text.size()), out.data(), n));
    }
    return out;
  }
  static std::u16string ToWide(uint32_t cp, const std::string& bytes) {
    const int n = MultiByteToWideChar(cp, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(n > 0 ? n : 0, u'\0');
    if (n > 0) {
      EXPECT_EQ(
          n, MultiByteToWideChar(cp, bytes.data(), static_cast<int>(bytes.size()), out.data(), n));
    }
    return out;
  }
};

struct Case {
  const char* name;
  uint32_t codePage;
  std::u16string wide;
  std::string bytes;
};

TEST_F(CodePageContract, ConvertsBothWays) {
  const Case cases[] = {
      {"ascii 936", kCodePageChineseSimplified, u"QEN.log 1234", "QEN.log 1234"},
      {"ascii utf8", kCodePageUtf8, u"QEN.log 1234", "QEN.log 1234"},
      {"ascii ansi", kCodePageAnsi, u"avlist.ini", "avlist.ini"},
      {"chinese 936", kCodePageChineseSimplified, u"中文测试", "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4"},
      {"notice 936", kCodePageChineseSimplified, u"日志，", "\xC8\xD5\xD6\xBE\xA3\xAC"},
      {"chinese utf8", kCodePageUtf8, u"中文", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"euro 936", kCodePageChineseSimplified, u"\u20AC", "\x80"},
      {"supplementary utf8", kCodePageUtf8, u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bytes, ToBytes(c.codePage, c.wide));
    EXPECT_EQ(c.wide, ToWide(c.codePage, c.bytes));
  }
}

TEST_F(CodePageContract, ReplacesWhatCannotBeConverted) {
  EXPECT_EQ("?", ToBytes(kCodePageChineseSimplified, u"\u0E01"));  // Thai: not in 936
  // Each half of a pair outside the 16-bit range is a character 936 does not have.
  EXPECT_EQ("a??b", ToBytes(kCodePageChineseSimplified, u"a\U0001F600b"));
  // A lead byte takes the next byte with it, whatever that byte is.
  EXPECT_EQ(u"?", ToWide(kCodePageChineseSimplified, "\x81\x20"));
  EXPECT_EQ(u"?", ToWide(kCodePageChineseSimplified, "\x81\x7F"));
  EXPECT_EQ(u"a?", ToWide(kCodePageChineseSimplified, "a\x81"));
  EXPECT_EQ(u"\uF8F5", ToWide(kCodePageChineseSimplified, "\xFF"));
  EXPECT_EQ("\xEF\xBF\xBD", ToBytes(kCodePageUtf8, std::u16string(1, char16_t(0xD800))));
  EXPECT_EQ(u"a\uFFFDb", ToWide(kCodePageUtf8,
                                "a\xFF"
                                "b"));
  EXPECT_EQ(u"a\uFFFD", ToWide(kCodePageUtf8, "a\xE4\xB8"));
}

// The INI reader folds A to Z on the file's bytes and looks keys up by them, so ASCII must be
// the same bytes in the ANSI code page whatever it is (UTF-8 in the sim; 1252, or 936 on a
// Chinese system, under Wine). Which code page GetACP names is the machine's own: that CP_ACP
// converts as that code page is what this pins under Wine.
TEST_F(CodePageContract, AnsiIsTheSystemCodePage) {
  const std::u16string ascii = u"[QEN]\twnd = Log Viewer 1";
  EXPECT_EQ("[QEN]\twnd = Log Viewer 1", ToBytes(kCodePageAnsi, ascii));
  EXPECT_EQ(ascii, ToWide(kCodePageAnsi, "[QEN]\twnd = Log Viewer 1"));
  const std::u16string text = u"caf\u00E9";
  EXPECT_EQ(ToBytes(GetAnsiCodePage(), text), ToBytes(kCodePageAnsi, text));
  EXPECT_EQ(text, ToWide(kCodePageAnsi, ToBytes(kCodePageAnsi, text)));
}

TEST_F(CodePageContract, TerminatedInputCountsTheTerminator) {
  EXPECT_EQ(3, WideCharToMultiByte(kCodePageUtf8, u"ab", -1, nullptr, 0));
  char bytes[8];
  ASSERT_EQ(3, WideCharToMultiByte(kCodePageUtf8, u"ab", -1, bytes, sizeof(bytes)));
  EXPECT_STREQ("ab", bytes);
  char16_t wide[8];
  ASSERT_EQ(2, MultiByteToWideChar(kCodePageChineseSimplified, "\xD6\xD0", -1, wide, 8));
  EXPECT_EQ(std::u16string(u"中"), std::u16string(wide));
}

TEST_F(CodePageContract, RefusesAsWindowsDoes) {
  char small[2];
  SetLastError(0);
  EXPECT_EQ(0, WideCharToMultiByte(kCodePageUtf8, u"abc", 3, small, sizeof(small)));
  EXPECT_EQ(kErrorInsufficientBuffer, GetLastError());
  char16_t wide[2];
  SetLastError(0);
  EXPECT_EQ(0, MultiByteToWideChar(kCodePageChineseSimplified, "abc", 3, wide, 2));
  EXPECT_EQ(kErrorInsufficientBuffer, GetLastError());
  SetLastError(0);
  EXPECT_EQ(0, WideCharToMultiByte(kCodePageUtf8, u"abc", 0, small, sizeof(small)));
  EXPECT_EQ(kErrorInvalidParameter, GetLastError());
  SetLastError(0);
  EXPECT_EQ(0, MultiByteToWideChar(kCodePageUtf8, nullptr, 3, wide, 2));
  EXPECT_EQ(kErrorInvalidParameter, GetLastError());
}

}  // namespace
