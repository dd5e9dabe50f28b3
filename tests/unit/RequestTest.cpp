// The requests to the host: their payloads as the host collects them, their limits, their gates
// and the status filter.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QEN.h"
#include "module/HostProtocol.h"
#include "module/ModuleBase.h"
#include "module/UriReader.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tests/unit/SimFixture.h"

using namespace corvalelib;

namespace {

// A module object whose gate bits a test may set: nothing in the module sets them.
class GatedModule : public CorvaleModule {
 public:
  void GetModuleVersion(ModuleVersion*) override {}
  void TestRule() override {}
  // Replaces the whole word under the module's own lock, so bits from an earlier call do not carry
  // over into the next gate check.
  void SetFlags(uint32_t flags) {
    Lock guard(flagsLock);
    controlFlags = flags;
  }
};

// A message as the host sees it, with its block fetched by probe then fetch.
struct Collected {
  uint32_t message = 0;
  uint32_t command = 0;
  uint32_t media = 0;
  std::vector<uint8_t> bytes;
  // The block as UTF-16 text, its terminating NUL (which it must have) left out.
  std::u16string Text() const {
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    // An empty or unterminated block yields a marker instead of text, so a comparison with the
    // expected payload fails and shows the reason.
    if (text.empty() || text.back() != u'\0') return u"<no NUL>";
    text.pop_back();
    return text;
  }
};

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Plays the host on the test's own thread: a request posts a message to it, and Last reads the
// newest post and collects its block from the same module object. The post list is not cleared
// between requests, so tests that expect a refusal compare PostCount before and after.
class RequestTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    // Windows rejects a thread message whose target has no message queue, so the queue is made
    // before the module learns this thread's id.
    sim::CreateMessageQueue();
    module.SetReciveThreadID(platform::GetCurrentThreadId());
  }

  static size_t PostCount() { return sim::PostedMessages().size(); }

  // The last post, its block collected as the host does.
  Collected Last() {
    const auto posts = sim::PostedMessages();
    Collected c;
    if (posts.empty()) return c;
    const sim::PostedMessage& post = posts.back();
    c.message = post.message;
    c.command = QEN_MessageCommand(post.lParam);
    c.media = QEN_MessageMedia(post.lParam);
    const uint32_t number = QEN_MessageNumber(post.wParam);
    // A null buffer of size 0 only asks for the block's size. Zero or a negative answer leaves
    // bytes empty, which Text then reports as its marker.
    const int32_t size = module.GetModuleData(number, nullptr, 0, nullptr);
    if (size <= 0) return c;
    c.bytes.resize(size);
    uint32_t length = 0;
    EXPECT_EQ(0, module.GetModuleData(number, c.bytes.data(), size, &length));
    EXPECT_EQ(static_cast<uint32_t>(size), length);
    return c;
  }

  // The log line that holds "\t" + text; it must come from `function` of CorvaleModule in
  // ModuleBase.cpp at the level of `tag`.
  static void ExpectLine(const char* tag, const char* function, const std::string& text) {
    for (const std::string& line : LogLines()) {
      // The leading tab ties the text to the start of the message. The search stops at the first
      // such line, so a later line with the same start is not judged.
      if (line.find("\t" + text) == std::string::npos) continue;
      EXPECT_NE(std::string::npos, line.find(std::string("[") + tag + "] ModuleBase.cpp:")) << line;
      EXPECT_NE(std::string::npos,
                line.find(std::string("(corvalelib::CorvaleModule::") + function + "){"))
          << line;
      return;
    }
    ADD_FAILURE() << "no log line with: " << text;
  }

  // Every block of the text pool is back in its class.
  static void ExpectTextPoolIdle() {
    // A block that was posted but not collected, or not given back on a failing path, leaves a
    // class with fewer free blocks than it owns.
    ModuleBuffer& pool = InstalledTextPool()->Armed();
    for (size_t i = 0; i < ModuleBuffer::kClassCount; ++i)
      EXPECT_EQ(pool.Class(i).BlockCount(), pool.Class(i).FreeCount()) << "class " << i;
  }

  GatedModule module;
};

TEST_F(RequestTest, EachRequestPostsItsPayload) {
  uint8_t record[kStatusRecordBytes];
  // Rising byte values make a shifted or shortened copy show up in the comparison below.
  for (size_t i = 0; i < sizeof(record); ++i) record[i] = static_cast<uint8_t>(i);
  struct Case {
    const char* name;
    std::function<int32_t(GatedModule&)> request;
    uint32_t message;
    uint32_t command;
    std::u16string text;  // posted with its NUL: 2 * (size + 1) bytes
  };
  // The crc prints as unsigned and the action as signed. ShowClientDlg escapes reserved characters
  // and spaces but leaves Chinese as it is, and a null url becomes an empty field. The violation
  // and dialog texts end with an ampersand, the others do not.
  const Case cases[] = {
      {"Separate", [](GatedModule& m) { return m.Separate(u"x", 4294967295u); }, 1327, 1,
       u"crc=4294967295&type=14&reason=x"},
      {"Prohibition", [](GatedModule& m) { return m.Prohibition(u"a", u"b"); }, 1327, 2, u"a[b]"},
      {"ReportViolate", [](GatedModule& m) { return m.ReportViolate(u"n", u"d", 1); }, 1327, 5,
       u"name=n&desc=d&type=14&action=1&"},
      {"ReportViolate, negative action",
       [](GatedModule& m) { return m.ReportViolate(u"防病毒软件检测", u"d", -3); }, 1327, 5,
       u"name=防病毒软件检测&desc=d&type=14&action=-3&"},
      {"ShowClientDlg with an empty title",
       [](GatedModule& m) { return m.ShowClientDlg(u"", u"a b&c", u"http://h/p?q=1"); }, 1328, 0,
       u"title=&content=a%20b%26c&url=http%3A%2F%2Fh%2Fp%3Fq%3D1&"},
      {"ShowClientDlg, Chinese kept",
       [](GatedModule& m) { return m.ShowClientDlg(u"安全检测提示", u"c", nullptr); }, 1328, 0,
       u"title=安全检测提示&content=c&url=&"},
      {"RunRemoteApp", [](GatedModule& m) { return m.RunRemoteApp(u"c:\\fix.exe"); }, 1329, 0,
       u"addr=c:\\fix.exe&privilege=service"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, c.request(module));
    const Collected got = Last();
    EXPECT_EQ(c.message, got.message);
    EXPECT_EQ(c.command, got.command);
    EXPECT_EQ(static_cast<uint32_t>(QEN_MEDIA_BYTES), got.media);
    EXPECT_EQ(c.text, got.Text()) << Narrow(got.Text());
    EXPECT_EQ(2 * (c.text.size() + 1), got.bytes.size());
  }
  // The sizes of the short texts, as the host receives them.
  ASSERT_EQ(0, module.Separate(u"x", 4294967295u));
  // crc=4294967295&type=14&reason=x has 31 characters; with the NUL that is 32 units or 64 bytes.
  // Likewise a[b] gives 5 units or 10 bytes.
  EXPECT_EQ(64u, Last().bytes.size());
  ASSERT_EQ(0, module.Prohibition(u"a", u"b"));
  EXPECT_EQ(10u, Last().bytes.size());
  ASSERT_EQ(0, module.Report2Rook(record));
  const Collected report = Last();
  EXPECT_EQ(1325u, report.message);
  EXPECT_EQ(5u, report.command);
  EXPECT_EQ(std::vector<uint8_t>(record, record + sizeof(record)), report.bytes);
  ExpectTextPoolIdle();
  // Separate shows its text before it posts it.
  EXPECT_TRUE(LogHas("\tSeparate :crc=4294967295&type=14&reason=x!\r\n\r\n"));
  ExpectLine("D", "Separate", "Separate :crc=");
}

TEST_F(RequestTest, LengthLimits) {
  const std::u16string reason512(512, u'r');
  const std::u16string reason513(513, u'r');
  // Length alone decides here: the trailing space counts, so c:\a.exe with it has 9 characters and
  // is refused, while c:\ab.exe with it has 10 and passes.
  const std::u16string address9 = u"c:\\a.exe ";
  const std::u16string address10 = u"c:\\ab.exe ";
  // The text is addr= (5), the address and &privilege=service (18). With 104 characters that makes
  // 127, the longest accepted; 105 would make 128, which fails in formatting and returns -2,
  // unlike the -1 for a short or null address.
  const std::u16string address104(104, u'p');
  const std::u16string address105(105, u'p');
  struct Case {
    const char* name;
    std::function<int32_t(GatedModule&)> request;
    int32_t result;
    size_t textChars;  // of the posted text; 0: nothing posted
  };
  // In the Separate cases crc=1&type=14&reason= takes 21 characters ahead of the reason.
  const Case cases[] = {
      {"reason of 512", [&](GatedModule& m) { return m.Separate(reason512.c_str(), 1); }, 0,
       21 + 512},
      {"reason of 513", [&](GatedModule& m) { return m.Separate(reason513.c_str(), 1); }, -1, 0},
      {"address of 9", [&](GatedModule& m) { return m.RunRemoteApp(address9.c_str()); }, -1, 0},
      {"no address", [&](GatedModule& m) { return m.RunRemoteApp(nullptr); }, -1, 0},
      {"address of 10", [&](GatedModule& m) { return m.RunRemoteApp(address10.c_str()); }, 0,
       5 + 10 + 18},
      {"address of 104", [&](GatedModule& m) { return m.RunRemoteApp(address104.c_str()); }, 0,
       127},
      {"address of 105", [&](GatedModule& m) { return m.RunRemoteApp(address105.c_str()); }, -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t posts = PostCount();
    EXPECT_EQ(c.result, c.request(module));
    if (c.textChars == 0) {
      // A refused request must leave the post list as it was; Last would otherwise return an older
      // post and hide the refusal.
      EXPECT_EQ(posts, PostCount());
    } else {
      EXPECT_EQ(c.textChars, Last().Text().size());
    }
  }
  EXPECT_TRUE(LogHas("\treason is too long,len is 513 \r\n\r\n"));
  ExpectLine("D", "Separate", "reason is too long,len is 513 ");
  ExpectLine("E", "RunRemoteApp", "Address is not valid!");
  ExpectLine("E", "RunRemoteApp",
             "Can not format string: addr = [" + std::string(105, 'p') + "], privilege = service");
}

TEST_F(RequestTest, TextsOver2042CharactersAreRefusedByTheChannel) {
  const std::u16string fits(2042 - 3, u'b');  // "a[" + reason + "]"
  const std::u16string over(2043 - 3, u'b');
  ASSERT_EQ(0, module.Prohibition(u"a", fits.c_str()));
  // 2042 characters and the NUL are 2043 units, 4086 bytes; one more character is refused with -1
  // and nothing is posted.
  EXPECT_EQ(4086u, Last().bytes.size());
  const size_t posts = PostCount();
  EXPECT_EQ(-1, module.Prohibition(u"a", over.c_str()));
  EXPECT_EQ(posts, PostCount());
  EXPECT_TRUE(LogHas("\tThe buffer module required is too large!\r\n"));
  // Cut at its buffer, a longer text is still one the channel refuses.
  const std::u16string huge(5000, u'b');
  EXPECT_EQ(-1, module.ReportViolate(u"n", huge.c_str(), 1));
  EXPECT_EQ(posts, PostCount());
}

TEST_F(RequestTest, FieldsThatCannotBeEscaped) {
  // A letter needs no escaping, so raw and escaped content have the same length and the limit
  // falls between 998 and 999 characters.
  const std::u16string content998(998, u'c');
  const std::u16string content999(999, u'c');
  ASSERT_EQ(0, module.ShowClientDlg(u"t", content998.c_str(), u"u"));
  EXPECT_EQ(u"title=t&content=" + content998 + u"&url=u&", Last().Text());

  const size_t posts = PostCount();
  EXPECT_EQ(-1, module.ShowClientDlg(u"t", content999.c_str(), u"u"));
  EXPECT_EQ(posts, PostCount());
  ExpectLine("E", "ShowClientDlg",
             "Can not Encode Url!,Error is 87.title = t, content = " + std::string(999, 'c') +
                 ", url = u");

  // A failing UrlEscapeW: its last error is the one shown, the texts unescaped.
  sim::FailNext(sim::Op::kUrlEscape, platform::kErrorNotEnoughMemory);
  EXPECT_EQ(-1, module.ShowClientDlg(u"a b", u"c", u"d"));
  EXPECT_EQ(posts, PostCount());
  ExpectLine("E", "ShowClientDlg",
             "Can not Encode Url!,Error is 8.title = a b, content = c, url = d");
  // Both failing calls and the collected post must have returned their blocks.
  ExpectTextPoolIdle();
}

TEST_F(RequestTest, GatesBlockOnlyWithTheirState) {
  uint8_t record[kStatusRecordBytes] = {};
  struct Case {
    const char* name;
    std::function<int32_t(GatedModule&)> request;
    // The gate bit makes the module heed a condition, the state bit says the condition holds; a
    // request is held back only with both set.
    uint32_t gate;
    uint32_t state;
    std::string line;
  };
  // The offline gate covers the two reports, the release gate the four requests that act on the
  // client.
  const uint32_t offline = CorvaleModule::FLAG_GATE_OFFLINE;
  const uint32_t release = CorvaleModule::FLAG_GATE_RELEASE_CONTROL;
  const Case cases[] = {
      {"Report2Rook", [&](GatedModule& m) { return m.Report2Rook(record); }, offline,
       CorvaleModule::FLAG_OFFLINE, " module is under offline status, do not Report2Rook!"},
      {"ReportViolate", [](GatedModule& m) { return m.ReportViolate(u"n", u"d", 1); }, offline,
       CorvaleModule::FLAG_OFFLINE, " module is under offline status, do not ReportViolate!"},
      {"Separate", [](GatedModule& m) { return m.Separate(u"x", 1); }, release,
       CorvaleModule::FLAG_RELEASE_CONTROL,
       " module is under release control status, do not Separate"},
      {"Prohibition", [](GatedModule& m) { return m.Prohibition(u"a", u"b"); }, release,
       CorvaleModule::FLAG_RELEASE_CONTROL,
       " module is under release control status, do not Prohibition"},
      {"ShowClientDlg", [](GatedModule& m) { return m.ShowClientDlg(u"t", u"c", u"u"); }, release,
       CorvaleModule::FLAG_RELEASE_CONTROL,
       " module is under release control status, do not show client dlg"},
      {"RunRemoteApp", [](GatedModule& m) { return m.RunRemoteApp(u"c:\\fix.exe"); }, release,
       CorvaleModule::FLAG_RELEASE_CONTROL,
       " module is under release control status, do not run remote app!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The state alone, the gate alone, the other gate with both states: the request goes out.
    const uint32_t passing[] = {c.state, c.gate,
                                ((offline | release) & ~c.gate) | CorvaleModule::FLAG_OFFLINE |
                                    CorvaleModule::FLAG_RELEASE_CONTROL};
    // For an offline row the third value works out to the release gate plus both states: its own
    // state is on, but the gate that would heed it is off.
    for (uint32_t flags : passing) {
      module.SetFlags(flags);
      const size_t posts = PostCount();
      EXPECT_EQ(0, c.request(module)) << flags;
      EXPECT_EQ(posts + 1, PostCount()) << flags;
    }
    module.SetFlags(c.gate | c.state);
    const size_t posts = PostCount();
    // A gated request returns 0 just like a posted one, so the caller cannot tell them apart; the
    // unchanged count and the log line show it.
    EXPECT_EQ(0, c.request(module));
    EXPECT_EQ(posts, PostCount());
    // The case name is also the function name looked up in the log line, so it must match the
    // method's spelling exactly.
    ExpectLine("I", c.name, c.line);
  }
}

TEST_F(RequestTest, ManageStatusFiltersRepeatsOnlyForKindOne) {
  // Arguments are kind, id and text; -2 marks a text already stored for that id.
  EXPECT_EQ(0, module.CheckManageStatus(1, 7, u"first"));
  EXPECT_EQ(-2, module.CheckManageStatus(1, 7, u"first"));
  EXPECT_EQ(0, module.CheckManageStatus(1, 8, u"first"));  // per id
  EXPECT_EQ(0, module.CheckManageStatus(1, 7, u"First"));  // case counts; replaces
  EXPECT_EQ(-2, module.CheckManageStatus(1, 7, u"First"));
  // One text is kept per id: First replaced first, so first counts as new again.
  EXPECT_EQ(0, module.CheckManageStatus(1, 7, u"first"));
  // Kind 0 neither filters nor stores: the text is new to kind 1 afterwards.
  EXPECT_EQ(0, module.CheckManageStatus(0, 9, u"zero"));
  EXPECT_EQ(0, module.CheckManageStatus(0, 9, u"zero"));
  EXPECT_EQ(0, module.CheckManageStatus(1, 9, u"zero"));
  // The requests ask with kind 0: the same request twice is posted twice.
  const size_t posts = PostCount();
  EXPECT_EQ(0, module.Prohibition(u"a", u"b"));
  EXPECT_EQ(0, module.Prohibition(u"a", u"b"));
  EXPECT_EQ(posts + 2, PostCount());
}

}  // namespace
