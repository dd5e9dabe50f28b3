// The channel of the core on the real win32 seam: PostThreadMessageW, a real queue and the
// private heap, collected by probe then fetch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "dll/LibraryImage.h"
#include "module/HostProtocol.h"
#include "tests/support/win32/QenDll.h"

using namespace corvalelib;

namespace {

// Sends data through the module object of a loaded library image and collects it on the same
// thread, which is both sender and receiver. A send queues a thread message whose wParam carries
// the module and block numbers; the block itself stays behind until it is fetched by its number.
// SetUp loads the image before using its module, then makes the queue and names this thread as
// receiver. Both tests count on the first block after a load having number 2.
class ChannelWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LibraryImage::Load());
    CreateThreadQueue();
    // Messages left on this thread by an earlier test would be taken in place of the new ones.
    DropThreadMessages();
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
  ASSERT_TRUE(TakeThreadMessage(&bytes));
  ASSERT_TRUE(TakeThreadMessage(&text));
  EXPECT_EQ(1325u, bytes.message);
  EXPECT_EQ(0x002A0002u, bytes.wParam);  // module 42, number 2
  // 21 is also 0x15, but only by chance: its low 4 bits are 5, and the 0x10 above them marks
  // bytes, as 0x20 marks text below.
  EXPECT_EQ(0x15, bytes.lParam);         // bytes, command 21 as its low 4 bits
  EXPECT_EQ(1328u, text.message);
  EXPECT_EQ(0x002A0003u, text.wParam);
  EXPECT_EQ(0x20, text.lParam);  // text, command 0

  const uint32_t number = 2;
  // A null buffer only asks for the size and leaves the block in place, so asking twice gives 6
  // both times. The fetch below uses the block up, and a second fetch gets -1.
  EXPECT_EQ(6, Module().GetModuleData(number, nullptr, 0, nullptr));
  EXPECT_EQ(6, Module().GetModuleData(number, nullptr, 0, nullptr));
  char buffer[8];
  uint32_t length = 0;
  ASSERT_EQ(0, Module().GetModuleData(number, buffer, sizeof(buffer), &length));
  EXPECT_EQ("record", std::string(buffer, length));
  EXPECT_EQ(-1, Module().GetModuleData(number, buffer, sizeof(buffer), &length));

  char16_t chars[16] = {};
  // Sizes are in bytes for text too: 8 UTF-16 characters make 16, hence length / 2 below.
  ASSERT_EQ(16, Module().GetModuleDataFromFile(3, nullptr, 0, nullptr));
  ASSERT_EQ(0, Module().GetModuleDataFromFile(3, chars, sizeof(chars), &length));
  EXPECT_EQ(std::u16string(u"title=a&"), std::u16string(chars, length / 2));
}

TEST_F(ChannelWin32Test, APostToAThreadThatHasEndedFailsAndDropsItsBlock) {
  DWORD ended = 0;
  // The join makes sure that the thread has ended before its id is used, so the posts meet a
  // receiver that once had a queue.
  std::thread([&] {
    CreateThreadQueue();
    ended = GetCurrentThreadId();
  }).join();
  Module().SetReciveThreadID(ended);
  HeapBuffer& small = Module().Pool().Class(0);
  EXPECT_EQ(-1, Module().NotifyCorvale(kMessageReport, kCommandReport, "record", 6));
  EXPECT_EQ(-1, Module().NotifyCorvaleText(kMessageClientDialog, 0, u"title=a&"));
  EXPECT_EQ(0u, Module().PendingCount());
  EXPECT_EQ(1u, small.BlockCount());  // the first went back, and the second took it again
  EXPECT_EQ(1u, small.FreeCount());
  EXPECT_EQ(-1, Module().GetModuleData(2, nullptr, 0, nullptr));
  EXPECT_EQ(-1, Module().GetModuleData(3, nullptr, 0, nullptr));
  // Wine refuses with ERROR_INVALID_PARAMETER, Windows with ERROR_INVALID_THREAD_ID.
  const std::string line =
      LogLineWith("\tPost message refused : id = 1325, msgid = 2, tid = " + std::to_string(ended) +
                  ", errno = ");
  EXPECT_NE(std::string::npos, line.find("[E] ModuleBase.cpp:")) << line;
  EXPECT_TRUE(line.ends_with("errno = 87") || line.ends_with("errno = 1444")) << line;

  Module().SetReciveThreadID(GetCurrentThreadId());
  ASSERT_EQ(0, Module().NotifyCorvale(kMessageReport, kCommandReport, "record", 6));
  MSG msg;
  ASSERT_TRUE(TakeThreadMessage(&msg));
  EXPECT_EQ(0x002A0004u, msg.wParam);  // the refused posts used their numbers
}

}  // namespace
