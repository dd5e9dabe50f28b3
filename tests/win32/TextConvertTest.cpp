// The conversions against Windows itself: the same bytes as WideCharToMultiByte and
// MultiByteToWideChar give, in whatever ANSI code page the system has.
#include <gtest/gtest.h>

#include <string>

#include "common/TextConvert.h"
#include "platform/win32/Win32.h"

using namespace corvalelib;

namespace {

std::string ApiNarrow(UINT codePage, const std::u16string& text) {
  const auto* source = platform::win32::W(text.c_str());
  const int length = static_cast<int>(text.size());
  const int size = ::WideCharToMultiByte(codePage, 0, source, length, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  if (size > 0)
    ::WideCharToMultiByte(codePage, 0, source, length, out.data(), size, nullptr, nullptr);
  return out;
}

std::u16string ApiWide(UINT codePage, const std::string& bytes) {
  const int length = static_cast<int>(bytes.size());
  const int size = ::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  std::u16string out(size > 0 ? size : 0, u'\0');
  if (size > 0) {
    ::MultiByteToWideChar(codePage, 0, bytes.data(), length, platform::win32::W(out.data()), size);
  }
  return out;
}

TEST(TextConvertTest, GivesTheBytesOfTheWindowsApi) {
  struct Case {
    const char* name;
    std::u16string text;
  };
  const Case cases[] = {
      {"ascii", u"C:\\policy\\avlist.ini"},
      {"chinese", u"中文杀毒软件"},
      {"latin", u"Caf\u00E9 \u20AC"},
      {"supplementary", u"a\U0001F600b"},
      {"lone surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ansi = ApiNarrow(CP_ACP, c.text);
    EXPECT_EQ(ansi, WideToAnsi(c.text.c_str()));
    EXPECT_EQ(ApiNarrow(CP_UTF8, c.text), WideToUtf8(c.text.c_str()));
    EXPECT_EQ(ApiWide(CP_ACP, ansi), AnsiToWide(ansi.c_str()));
  }
  // Bytes of another code page read as the system's ANSI text.
  const std::string gbk = "\xD6\xD0\xCE\xC4 \x80\xFF";
  EXPECT_EQ(ApiWide(CP_ACP, gbk), AnsiToWide(gbk.c_str()));
  EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87", WideToUtf8(u"中文"));
}

// Run by CTest a second time in a Chinese locale, where Wine's ANSI code page is 936.
TEST(TextConvertTest, AnsiTextIsCodePage936OnAChineseSystem) {
  if (::GetACP() != 936) GTEST_SKIP() << "ANSI code page " << ::GetACP();
  const std::string gbk = "\xD6\xD0\xCE\xC4\xC9\xB1\xB6\xBE";
  EXPECT_EQ(gbk, WideToAnsi(u"中文杀毒"));
  EXPECT_EQ(ApiNarrow(936, u"中文杀毒"), WideToAnsi(u"中文杀毒"));
  EXPECT_EQ(u"中文杀毒", AnsiToWide(gbk.c_str()));
  EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87", WideToUtf8(u"中文"));
}

}  // namespace
