// The channel of the core on the real win32 seam: PostThreadMessageW, a real queue and the
// private heap, collected by probe then fetch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/HostProtocol.h"
#include "module/LibraryImage.h"
#include "tests/win32/QenDll.h"

using namespace corvalelib;

namespace {

class ChannelWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LibraryImage::Load());
    CreateQueue();
    Module().SetReciveThreadID(GetCurrentThreadId());
    Module().NotifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 42, 0);
  }
  void TearDown() override { LibraryImage::Unload(); }
  static CQENBase& Module() { return LibraryImage::Current()->App().Module(); }
};

TEST_F(ChannelWin32Test, BytesAndTextBlocksByProbeThenFetch) {
  ASSERT_EQ(0, Module().NotifyCorvale(kMessageReport, 21, "record", 6));
  ASSERT_EQ(0, Module().NotifyCorvaleText(kMessageClientDialog, 0, u"title=a&"));
  MSG bytes, text;
  ASSERT_TRUE(NextMessage(&bytes));
  ASSERT_TRUE(NextMessage(&text));
  EXPECT_EQ(kMessageReport, bytes.message);
  EXPECT_EQ(42u, ModuleIdOf(bytes.wParam));
  EXPECT_EQ(kMediaBytes, MediaOf(bytes.lParam));
  EXPECT_EQ(5u, CommandOf(bytes.lParam));  // 21 travels as its low 4 bits
  EXPECT_EQ(kMediaText, MediaOf(text.lParam));

  const uint32_t number = NumberOf(bytes.wParam);
  EXPECT_EQ(6, Module().GetModuleData(number, nullptr, 0, nullptr));
  EXPECT_EQ(6, Module().GetModuleData(number, nullptr, 0, nullptr));
  char buffer[8];
  uint32_t length = 0;
  ASSERT_EQ(0, Module().GetModuleData(number, buffer, sizeof(buffer), &length));
  EXPECT_EQ("record", std::string(buffer, length));
  EXPECT_EQ(-1, Module().GetModuleData(number, buffer, sizeof(buffer), &length));

  char16_t chars[16] = {};
  ASSERT_EQ(16, Module().GetModuleDataFromFile(NumberOf(text.wParam), nullptr, 0, nullptr));
  ASSERT_EQ(0,
            Module().GetModuleDataFromFile(NumberOf(text.wParam), chars, sizeof(chars), &length));
  EXPECT_EQ(std::u16string(u"title=a&"), std::u16string(chars, length / 2));
}

}  // namespace
