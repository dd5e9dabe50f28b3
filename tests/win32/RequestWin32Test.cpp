// The requests of the core on the real win32 seam: UrlEscapeW escapes the dialog's fields, and
// the host collects the payload from a real queue through the export.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QEN.h"
#include "dll/LibraryImage.h"
#include "module/HostProtocol.h"
#include "tests/support/win32/QenDll.h"

namespace {

// Gives each test a freshly loaded image and makes the test's own thread the receiver, so that a
// request can be taken from the queue right after the call that made it.
class RequestWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LibraryImage::Load());
    // The queue has to exist first, since Windows can't post to a thread without one. Messages
    // left by an earlier test are dropped, or they would be taken for this test's.
    CreateThreadQueue();
    DropThreadMessages();
    SetReciveThreadID(GetCurrentThreadId());
  }
  void TearDown() override { LibraryImage::Unload(); }
  static CQENBase& Module() { return LibraryImage::Current()->App().Module(); }

  // The next message's text, fetched by probe then fetch; its NUL must be there.
  static std::u16string FetchText(const MSG& msg) {
    const uint32_t number = QEN_MessageNumber(msg.wParam);
    // The probe passes no buffer and gets the size in bytes with the NUL: "ab" takes 6 bytes, so 3
    // units are fetched and 2 remain once the NUL is popped. Failures come back as bracketed
    // texts, which then show up in the caller's comparison.
    const int32_t size = GetModuleData(number, nullptr, 0, nullptr);
    if (size < 2) return u"<no block>";
    std::u16string text(size / 2, u'\0');
    uint32_t length = 0;
    if (GetModuleData(number, text.data(), size, &length) != 0) return u"<fetch failed>";
    if (length != static_cast<uint32_t>(size) || text.back() != u'\0') return u"<no NUL>";
    text.pop_back();
    return text;
  }
};

TEST_F(RequestWin32Test, ClientDialogFieldsAreEscapedByUrlEscapeW) {
  struct Case {
    const char* name;
    const char16_t* title;
    std::u16string text;
  };
  // Only the values are escaped: the & in the title becomes %26 and can't end the field, while the
  // separators stay plain. Chinese characters pass unchanged.
  const Case cases[] = {
      {"ASCII title", u"Check a&b",
       u"title=Check%20a%26b&content=Turn%20it%20on%20%5Bnow%5D&url=http:%2F%2Fgw%2Ffix%3Fid=1&"},
      {"Chinese title", u"安全检测提示",
       u"title=安全检测提示&content=Turn%20it%20on%20%5Bnow%5D&url=http:%2F%2Fgw%2Ffix%3Fid=1&"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, Module().ShowClientDlg(c.title, u"Turn it on [now]", u"http://gw/fix?id=1"));
    MSG msg;
    ASSERT_TRUE(TakeThreadMessage(&msg));
    EXPECT_EQ(1328u, msg.message);
    EXPECT_EQ(static_cast<uint32_t>(QEN_MEDIA_BYTES), QEN_MessageMedia(msg.lParam));
    EXPECT_EQ(0u, QEN_MessageCommand(msg.lParam));
    EXPECT_EQ(c.text, FetchText(msg));
  }
}

TEST_F(RequestWin32Test, LongFieldsAreCutBeforeUrlEscapeW) {
  // The string constructor repeats a single character only, and an escape such as %23 has three.
  auto repeat = [](const char16_t* unit, size_t times) {
    std::u16string text;
    for (size_t i = 0; i < times; ++i) text += unit;
    return text;
  };
  struct Case {
    const char* name;
    std::u16string content;
    std::u16string text;
    // Counts title, content and url without their names. 1 + 999 + 2 = 1002 is cut to 1001,
    // leaving 998 of content. 998 signs of # pass that limit but would escape to 2994 characters
    // where 2018 fit, so 672 remain: 1 + 672 + 2 = 675.
    std::string cutLine;
  };
  // 2042 - 21 - 1 - 2 characters for the content: 672 whole escapes.
  const Case cases[] = {
      {"999 characters", std::u16string(999, u'c'),
       u"title=t&content=" + std::u16string(998, u'c') + u"&url=uu&",
       "ShowClientDlg: the fields of 1002 characters are cut to 1001"},
      {"998 characters UrlEscapeW escapes", std::u16string(998, u'#'),
       u"title=t&content=" + repeat(u"%23", 672) + u"&url=uu&",
       "ShowClientDlg: the fields of 1001 characters are cut to 675"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, Module().ShowClientDlg(u"t", c.content.c_str(), u"uu"));
    MSG msg;
    ASSERT_TRUE(TakeThreadMessage(&msg));
    EXPECT_EQ(1328u, msg.message);
    EXPECT_EQ(c.text, FetchText(msg));
    // The tab precedes the message in a log line, so the text is matched from the message's start.
    // If no line holds it, the empty string fails the next check.
    const std::string line = LogLineWith("\t" + c.cutLine);
    EXPECT_NE(std::string::npos, line.find("[E] ModuleBase.cpp:")) << line;
  }
}

}  // namespace
