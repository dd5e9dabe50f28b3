// Policy texts come from the files in the ANSI code page. Run by CTest a second time in a
// Chinese locale, where Wine's ANSI code page is 936 and the fixture's texts read as Chinese.
#include <gtest/gtest.h>

#include <string>

#include "policy/ConfigParser.h"
#include "tests/support/PolicyFolder.h"
#include "tests/support/win32/Windows.h"

namespace {

// The text MultiByteToWideChar makes of the bytes in the system's ANSI code page.
std::u16string AnsiText(const std::string& bytes) {
  const int length = static_cast<int>(bytes.size());
  const int size = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
  std::u16string out(size > 0 ? size : 0, u'\0');
  if (size > 0)
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, testwin::W(out.data()), size);
  return out;
}

TEST(PolicyWin32Test, TextsAreReadInTheAnsiCodePage) {
  CQENPolicy policy;
  const std::u16string list = PolicyFolder::DataPath("policy/cp936/avlist.ini");
  const std::u16string main = PolicyFolder::DataPath("policy/cp936/nacpolicy.ini");
  ASSERT_TRUE(policy.ParseSupportedAVListFile(list.c_str(), false));
  ASSERT_TRUE(policy.ParseFile(main.c_str(), nullptr));
  ASSERT_TRUE(policy.GenerateSupportedAvKeywordSet());

  struct Case {
    const char* name;
    const std::u16string& got;
    std::string bytes;
    std::u16string chinese;
  };
  const std::u16string keyword(
      policy.supportedAvKeywordSet.empty() ? u"" : policy.supportedAvKeywordSet.front());
  const Case cases[] = {
      {"title", policy.titleText, "\xC9\xB1\xB6\xBE\xC8\xED\xBC\xFE\xBC\xEC\xB2\xE9",
       u"杀毒软件检查"},
      {"content", policy.contentText,
       "\xC7\xEB\xC6\xF4\xB6\xAF\xC9\xB1\xB6\xBE\xC8\xED\xBC\xFE\xA1\xA3", u"请启动杀毒软件。"},
      {"product name", policy.legalAvNames, "\xD6\xD0\xCE\xC4\xC9\xB1\xB6\xBE", u"中文杀毒"},
      // Folded to lower case: the ASCII letters only.
      {"keyword", keyword, "abc\xC9\xB1\xB6\xBE", u"abc杀毒"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnsiText(c.bytes), c.got);
    if (::GetACP() == 936) {
      EXPECT_EQ(c.chinese, c.got);
    }
  }
}

}  // namespace
