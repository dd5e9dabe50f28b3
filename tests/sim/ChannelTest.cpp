// The host message channel: numbering, packing, the pending table and the collection protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QEN.h"
#include "common/Exception.h"
#include "module/HostProtocol.h"
#include "platform/Messages.h"
#include "platform/Thread.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

class ChannelTest : public ImageTest {
 protected:
  // The test thread plays the host: it needs a queue before posts can be delivered to it, and the
  // module must know its id.
  void SetUp() override {
    ImageTest::SetUp();
    sim::CreateMessageQueue();
    SetReciveThreadID(platform::GetCurrentThreadId());
  }
  CQENBase& Module() { return Image().App().Module(); }
  // The simulator also records refused posts, marked as not delivered, so this works even when the
  // queue is full. With no post at all the result is a default message.
  static sim::PostedMessage LastPost() {
    const auto posts = sim::PostedMessages();
    return posts.empty() ? sim::PostedMessage{} : posts.back();
  }
  static uint32_t LastNumber() { return QEN_MessageNumber(LastPost().wParam); }
};

// The first post takes 2 and the loop the 32765 numbers from 3 to 32767. The next post starts
// again at 2, so 0 and 1 stay unused. Results in the loop are ignored because a post refused by a
// full queue uses up its number as well.
TEST_F(ChannelTest, NumbersRunFromTwoAndWrapAfter32767) {
  ASSERT_EQ(0, Module().NotifyCorvale(kMessageEnforcement, kCommandNoEnforcement, nullptr, 0));
  EXPECT_EQ(0x00000002u, LastPost().wParam);  // module 0, number 2
  for (int i = 3; i <= 32767; ++i)
    Module().NotifyCorvale(kMessageEnforcement, kCommandNoEnforcement, nullptr, 0);
  EXPECT_EQ(0x00007FFFu, LastPost().wParam);
  Module().NotifyCorvale(kMessageEnforcement, kCommandNoEnforcement, nullptr, 0);
  EXPECT_EQ(0x00000002u, LastPost().wParam);
}

TEST_F(ChannelTest, PacksModuleIdNumberCommandAndMedia) {
  NotifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 65535, 0);
  const char bytes[] = "abc";
  struct Case {
    const char* name;
    uint32_t command;
    bool text;
    uint32_t length;
    uintptr_t wParam;
    intptr_t lParam;
  };
  // The high half of wParam is the module id and the low half the number: 65535 and 2 give
  // 0xFFFF0002. In lParam the low four bits are the command and the next ones the media, 0 for no
  // data, 1 for bytes and 2 for text, so bytes with command 5 give 0x15. Command 17 is 0x11; only
  // its low 1 is sent, as the rest would read as media.
  const Case cases[] = {{"no data", 6, false, 0, 0xFFFF0002, 0x06},
                        {"bytes", 5, false, 3, 0xFFFF0003, 0x15},
                        {"text", 2, true, 0, 0xFFFF0004, 0x22},
                        {"command 17 is sent as 1", 17, false, 0, 0xFFFF0005, 0x01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.text) {
      ASSERT_EQ(0, Module().NotifyCorvaleText(kMessageEnforcement, c.command, u"a[b]"));
    } else {
      ASSERT_EQ(0, Module().NotifyCorvale(kMessageEnforcement, c.command, bytes, c.length));
    }
    const sim::PostedMessage post = LastPost();
    EXPECT_TRUE(post.delivered);
    EXPECT_EQ(platform::GetCurrentThreadId(), post.threadId);
    EXPECT_EQ(1327u, post.message);
    EXPECT_EQ(c.wParam, post.wParam);
    EXPECT_EQ(c.lParam, post.lParam);
  }
  EXPECT_EQ(2u, Module().PendingCount());  // no block for media 0
}

TEST_F(ChannelTest, RefusesLongOrMissingDataWithoutUsingANumber) {
  // 4087 bytes is the longest data accepted here, and 4088 the first length refused.
  std::vector<char> data(4088, 'x');
  ASSERT_EQ(0, Module().NotifyCorvale(kMessageReport, kCommandReport, data.data(), 4087));
  EXPECT_EQ(2u, LastNumber());
  EXPECT_EQ(-1, Module().NotifyCorvale(kMessageReport, kCommandReport, data.data(), 4088));
  EXPECT_EQ(-1, Module().NotifyCorvale(kMessageReport, kCommandReport, nullptr, 1));
  EXPECT_EQ(-1, Module().NotifyCorvaleText(kMessageReport, kCommandReport, u""));
  EXPECT_EQ(1u, sim::PostedMessages().size());
  EXPECT_TRUE(LogHas("\tThe buffer module required is too large!\r\n"));
  EXPECT_TRUE(LogHas("\tThe length of buffer is not 0, but the data is missing\r\n"));
  Module().NotifyCorvale(kMessageEnforcement, kCommandNoEnforcement, nullptr, 0);
  // The three refusals in between took no number, so the next post follows 2 directly.
  EXPECT_EQ(3u, LastNumber());
}

TEST_F(ChannelTest, ProbeThenFetchThenNothing) {
  const char record[] = "status";
  ASSERT_EQ(0, Module().NotifyCorvale(kMessageReport, kCommandReport, record, 6));
  const uint32_t number = LastNumber();
  char buffer[16] = {};
  uint32_t length = 99;
  EXPECT_EQ(6, GetModuleData(number, nullptr, 0, nullptr));
  EXPECT_EQ(6, GetModuleData(number, nullptr, 0, nullptr));
  EXPECT_EQ(6, GetModuleData(number, buffer, 0, &length));  // size 0 is a probe
  // Without a place for the length the call also answers with the size and leaves the block
  // waiting.
  EXPECT_EQ(6, GetModuleData(number, buffer, sizeof(buffer), nullptr));
  // The probe with size 0 was given this variable and did not write to it; only the fetch below
  // sets it.
  EXPECT_EQ(99u, length);
  // This export collects from the same pending table, and a successful fetch removes the entry, so
  // the next call finds nothing.
  EXPECT_EQ(0, GetModuleDataFromFile(number, buffer, sizeof(buffer), &length));
  EXPECT_EQ(6u, length);
  EXPECT_EQ(0, std::memcmp(buffer, "status", 6));
  EXPECT_EQ(-1, GetModuleData(number, buffer, sizeof(buffer), &length));
  EXPECT_TRUE(LogHas("\tmsgid = " + std::to_string(number) + " was not found!\r\n"));
  EXPECT_EQ(0u, Module().PendingCount());
}

TEST_F(ChannelTest, TextBlocksHoldTheCharactersWithoutTerminator) {
  ASSERT_EQ(0, Module().NotifyCorvaleText(kMessageClientDialog, 0, u"中文"));
  const uint32_t number = LastNumber();
  char16_t text[8] = {};
  uint32_t length = 0;
  // Lengths are in bytes: two characters of two bytes make 4. The zeroed array supplies the
  // terminator that the comparison below needs.
  ASSERT_EQ(4, GetModuleData(number, nullptr, 0, nullptr));
  ASSERT_EQ(0, GetModuleData(number, text, sizeof(text), &length));
  EXPECT_EQ(4u, length);
  EXPECT_EQ(std::u16string(u"中文"), text);
  // 10241 characters take 20482 bytes, just above the largest pool class of 20480. Such a text
  // raises an exception, unlike the byte data above, which is refused with -1.
  const std::u16string tooLong(10241, u'x');
  EXPECT_THROW(Module().NotifyCorvaleText(kMessageClientDialog, 0, tooLong.c_str()), LibException);
}

TEST_F(ChannelTest, SmallBufferLeavesTheBlockWaiting) {
  ASSERT_EQ(0, Module().NotifyCorvale(kMessageReport, kCommandReport, "0123456789", 10));
  const uint32_t number = LastNumber();
  char buffer[10] = {};
  uint32_t length = 0;
  // Too small a buffer is neither filled in part nor does it cost the host the block, so it can
  // call again with the reported size.
  EXPECT_EQ(-2, GetModuleData(number, buffer, 4, &length));
  EXPECT_EQ(10u, length);  // what a large enough buffer needs
  EXPECT_EQ(std::string(10, '\0'), std::string(buffer, 10));
  EXPECT_EQ(0, GetModuleData(number, buffer, 10, &length));
  EXPECT_EQ("0123456789", std::string(buffer, 10));
}

TEST_F(ChannelTest, BlockReplacedAfterWrapGoesBackToItsClass) {
  ASSERT_EQ(0, Module().NotifyCorvale(kMessageReport, kCommandReport, "old", 3));
  HeapBuffer& small = Module().Pool().Class(0);
  // Uses up the numbers 3 to 32767 without taking blocks, so the next post gets number 2 while the
  // old block still waits under it.
  for (int i = 3; i <= 32767; ++i)
    Module().NotifyCorvale(kMessageEnforcement, kCommandNoEnforcement, nullptr, 0);
  EXPECT_EQ(0u, small.FreeCount());
  // The filler beyond the queue's quota was refused; room for the last post.
  sim::PostedMessage taken;
  while (sim::GetMessage(&taken, 0)) {
  }
  ASSERT_EQ(0, Module().NotifyCorvale(kMessageReport, kCommandReport, "new!", 4));
  EXPECT_EQ(2u, LastNumber());
  // The new block replaced the old entry instead of joining it; without the release of the old one
  // its memory would stay out of the reserve.
  EXPECT_EQ(1u, Module().PendingCount());
  EXPECT_EQ(1u, small.FreeCount());  // the old block, back in the reserve
  char buffer[8];
  uint32_t length = 0;
  ASSERT_EQ(0, GetModuleData(2, buffer, sizeof(buffer), &length));
  EXPECT_EQ("new!", std::string(buffer, length));
}

TEST_F(ChannelTest, PoolFailurePostsNothing) {
  sim::FailNext(sim::Op::kHeapAlloc, 0);
  // The exception reaches the caller before a number is taken or a message posted. The simulated
  // failure is spent after one allocation, so the same call then succeeds.
  EXPECT_THROW(Module().NotifyCorvale(kMessageReport, kCommandReport, "data", 4), LibException);
  EXPECT_TRUE(sim::PostedMessages().empty());
  ASSERT_EQ(0, Module().NotifyCorvale(kMessageReport, kCommandReport, "data", 4));
  EXPECT_EQ(2u, LastNumber());  // the failure used no number
}

TEST_F(ChannelTest, ARefusedPostIsLoggedAndDropsItsBlock) {
  uint32_t ended = 0;
  // The joined thread leaves behind an id that was valid and had a queue, but no longer names a
  // running thread.
  std::thread([&] {
    sim::CreateMessageQueue();
    ended = platform::GetCurrentThreadId();
  }).join();
  struct Case {
    const char* name;
    std::function<uint32_t()> host;  // makes the host thread, gives its id
    uint32_t error;
  };
  const Case cases[] = {
      {"before the host thread is known", [] { return 0u; }, platform::kErrorInvalidThreadId},
      {"a host thread that has ended", [&] { return ended; }, platform::kErrorInvalidThreadId},
      {"a full queue",
       [] {
         const uint32_t self = platform::GetCurrentThreadId();
         for (size_t i = 0; i < sim::kPostQuota; ++i) platform::PostThreadMessage(self, 1, 0, 0);
         return self;
       },
       platform::kErrorNotEnoughQuota},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh simulator and image per case start the numbers at 2 again and empty the counters
    // checked below.
    LibraryImage::Unload();
    sim::Reset();
    sim::CreateMessageQueue();
    ASSERT_TRUE(LibraryImage::Load());
    const uint32_t host = c.host();
    if (host != 0) SetReciveThreadID(host);
    HeapBuffer& small = Module().Pool().Class(0);
    EXPECT_EQ(-1, Module().NotifyCorvale(kMessageReport, kCommandReport, "early", 5));
    EXPECT_EQ(-1, Module().NotifyCorvaleText(kMessageClientDialog, 0, u"title=a&"));
    const auto posts = sim::PostedMessages();
    ASSERT_LE(2u, posts.size());
    // The filler posts of the full queue case are recorded too, so only the last two entries
    // belong to the calls above. They carry the numbers 2 and 3.
    for (size_t i = posts.size() - 2; i < posts.size(); ++i) {
      const uint32_t number = 2 + static_cast<uint32_t>(i - (posts.size() - 2));
      EXPECT_FALSE(posts[i].delivered);
      EXPECT_EQ(host, posts[i].threadId);
      EXPECT_EQ(number, QEN_MessageNumber(posts[i].wParam));
      EXPECT_EQ(-1, GetModuleData(number, nullptr, 0, nullptr)) << number;
      const std::string line = "\tPost message refused : id = " + std::to_string(posts[i].message) +
                               ", msgid = " + std::to_string(number) +
                               ", tid = " + std::to_string(host) +
                               ", errno = " + std::to_string(c.error) + "\r\n";
      EXPECT_TRUE(LogHas(line)) << line;
    }
    // Both blocks are back in their class, none waits.
    EXPECT_EQ(0u, Module().PendingCount());
    // One block is enough for both posts: 5 bytes and 16 bytes fit the 1024 byte class, and the
    // second post reuses the block that the first refusal gave back.
    EXPECT_EQ(1u, small.BlockCount());
    EXPECT_EQ(1u, small.FreeCount());
    EXPECT_EQ(2u, Module().RefusedPosts());
  }
  for (const std::string& line : LogLines()) {
    if (line.find("\tPost message refused") != std::string::npos) {
      // Refusals must show as errors and name the file that posts, so a host's log leads to the
      // right place.
      EXPECT_NE(std::string::npos, line.find("[E] ModuleBase.cpp:")) << line;
    }
  }
}

}  // namespace
