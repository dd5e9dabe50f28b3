// The requests of the core on the real win32 seam: UrlEscapeW escapes the dialog's fields, and
// the host collects the payload from a real queue through the export.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QEN.h"
#include "dll/LibraryImage.h"
#include "module/HostProtocol.h"
#include "platform/win32/ThreadQueue.h"
#include "tests/win32/QenDll.h"

using platform::win32::TakeThreadMessage;

namespace {

class RequestWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LibraryImage::Load());
    platform::win32::CreateThreadQueue();
    platform::win32::DropThreadMessages();
    SetReciveThreadID(GetCurrentThreadId());
  }
  void TearDown() override { LibraryImage::Unload(); }
  static CQENBase& Module() { return LibraryImage::Current()->App().Module(); }

  // The next message's text, fetched by probe then fetch; its NUL must be there.
  static std::u16string FetchText(const MSG& msg) {
    const uint32_t number = QEN_MessageNumber(msg.wParam);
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

TEST_F(RequestWin32Test, AFieldOf999CharactersIsRefused) {
  const std::u16string content(999, u'c');
  EXPECT_EQ(-1, Module().ShowClientDlg(u"t", content.c_str(), u"u"));
  MSG msg;
  EXPECT_FALSE(TakeThreadMessage(&msg));
  const std::string line = LogLineWith("\tCan not Encode Url!,Error is 87.title = t, content = " +
                                       std::string(999, 'c'));
  EXPECT_NE(std::string::npos, line.find("(corvalelib::CorvaleModule::ShowClientDlg){")) << line;
}

}  // namespace
