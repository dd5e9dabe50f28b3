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
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

// A module object whose gate bits a test may set: nothing in the module sets them.
class GatedModule : public CorvaleModule {
 public:
  void GetModuleVersion(ModuleVersion*) override {}
  void TestRule() override {}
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

class RequestTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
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
    const int32_t size = module.GetModuleData(number, nullptr, 0, nullptr);
    if (size <= 0) return c;
    c.bytes.resize(size);
    uint32_t length = 0;
    EXPECT_EQ(0, module.GetModuleData(number, c.bytes.data(), size, &length));
    EXPECT_EQ(static_cast<uint32_t>(size), length);
    return c;
  }

  // Since the log held `before` lines: none when cutLine is empty, else cutLine last.
  static void ExpectCutLine(size_t before, const std::string& cutLine) {
    const std::vector<std::string> now = LogLines();
    if (cutLine.empty()) {
      EXPECT_EQ(before, now.size());
    } else {
      ASSERT_LT(before, now.size());
      EXPECT_TRUE(now.back().ends_with("\t" + cutLine)) << now.back();
    }
  }
  // The log line that holds "\t" + text; it must come from `function` of CorvaleModule in
  // ModuleBase.cpp at the level of `tag`.
  static void ExpectLine(const char* tag, const char* function, const std::string& text) {
    for (const std::string& line : LogLines()) {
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
    ModuleBuffer& pool = InstalledTextPool()->Armed();
    for (size_t i = 0; i < ModuleBuffer::kClassCount; ++i)
      EXPECT_EQ(pool.Class(i).BlockCount(), pool.Class(i).FreeCount()) << "class " << i;
  }

  GatedModule module;
};

TEST_F(RequestTest, EachRequestPostsItsPayload) {
  uint8_t record[kStatusRecordBytes];
  for (size_t i = 0; i < sizeof(record); ++i) record[i] = static_cast<uint8_t>(i);
  struct Case {
    const char* name;
    std::function<int32_t(GatedModule&)> request;
    uint32_t message;
    uint32_t command;
    std::u16string text;  // posted with its NUL: 2 * (size + 1) bytes
  };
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
  const std::u16string address9 = u"c:\\a.exe ";
  const std::u16string address10 = u"c:\\ab.exe ";
  const std::u16string address104(104, u'p');
  const std::u16string address105(105, u'p');
  struct Case {
    const char* name;
    std::function<int32_t(GatedModule&)> request;
    int32_t result;
    size_t textChars;  // of the posted text; 0: nothing posted
  };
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

TEST_F(RequestTest, LongTextsAreCutToFitTheBlock) {
  const std::u16string smile = u"\U0001F600";  // a surrogate pair
  struct Case {
    const char* name;
    std::function<int32_t(GatedModule&)> request;
    std::u16string head;  // the posted text begins so...
    size_t headChars;     // ...with this many characters of `fill` after it
    char16_t fill;
    std::u16string tail;  // ...and ends so
    std::string cutLine;  // the level-E line; empty: nothing is cut
  };
  const std::u16string fits(2039, u'b');  // "a[" + 2039 + "]": 2042 characters
  const std::u16string over(2040, u'b');
  const std::u16string pairAtCut = std::u16string(2038, u'b') + smile;
  const std::u16string huge(5000, u'd');
  const Case cases[] = {
      {"2042 characters", [&](GatedModule& m) { return m.Prohibition(u"a", fits.c_str()); }, u"a[",
       2039, u'b', u"]", ""},
      {"2043 characters", [&](GatedModule& m) { return m.Prohibition(u"a", over.c_str()); }, u"a[",
       2039, u'b', u"]", "Prohibition: the text of 2043 characters is cut to 2042"},
      {"a surrogate pair at the cut",
       [&](GatedModule& m) { return m.Prohibition(u"a", pairAtCut.c_str()); }, u"a[", 2038, u'b',
       u"]", "Prohibition: the text of 2043 characters is cut to 2041"},
      {"a long source", [&](GatedModule& m) { return m.Prohibition(over.c_str(), u"r"); }, u"",
       2039, u'b', u"[r]", "Prohibition: the text of 2043 characters is cut to 2042"},
      {"a report of 5030 characters",
       [&](GatedModule& m) { return m.ReportViolate(u"n", huge.c_str(), 1); }, u"name=n&desc=",
       2012, u'd', u"&type=14&action=1&",
       "ReportViolate: the text of 5030 characters is cut to 2042"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t lines = LogLines().size();
    ASSERT_EQ(0, c.request(module));
    const Collected got = Last();
    EXPECT_EQ(c.head + std::u16string(c.headChars, c.fill) + c.tail, got.Text());
    EXPECT_LE(got.bytes.size(), kMaxBlockBytes);
    ExpectCutLine(lines, c.cutLine);
  }
  ExpectLine("E", "FitFields", "Prohibition: the text of 2043 characters is cut to 2042");
}

TEST_F(RequestTest, ACutIsLoggedAgainOnlyWhenItChanges) {
  const std::u16string first(3000, u'x');
  const std::u16string second(3000, u'y');
  const std::u16string longer(3001, u'x');
  struct Step {
    const std::u16string* reason;
    bool logged;
  };
  const std::u16string shortReason = u"b";
  const Step steps[] = {{&first, true},  {&first, false},       {&second, true}, {&second, false},
                        {&longer, true}, {&shortReason, false}, {&longer, true}, {&longer, false}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const size_t lines = LogLines().size();
    ASSERT_EQ(0, module.Prohibition(u"a", steps[i].reason->c_str()));
    Last();
    EXPECT_EQ(steps[i].logged ? lines + 1 : lines, LogLines().size());
  }
}

// Every %XX of an escaped text is whole.
bool EscapesAreWhole(std::u16string_view text) {
  auto hex = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); };
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == u'%' && (i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])))
      return false;
  return true;
}

TEST_F(RequestTest, DialogFieldsAreCutSoThatTheDialogIsAlwaysPosted) {
  const std::u16string smile = u"\U0001F600";
  const std::u16string c998(998, u'c');
  const std::u16string c999(999, u'c');
  const std::u16string spaces(3000, u' ');
  const std::u16string chinese(3000, u'中');
  const std::u16string pairAt998 = std::u16string(997, u'c') + smile + u"tail";
  struct Case {
    const char* name;
    std::u16string title, content, url;
    std::u16string text;  // the posted text
    std::string cutLine;  // empty: nothing is cut
  };
  const Case cases[] = {
      {"a content of 998", u"t", c998, u"u", u"title=t&content=" + c998 + u"&url=u&", ""},
      {"a content of 999", u"t", c999, u"u", u"title=t&content=" + c998 + u"&url=u&",
       "ShowClientDlg: the fields of 1001 characters are cut to 1000"},
      {"3000 Chinese characters", u"t", chinese, u"u",
       u"title=t&content=" + std::u16string(998, u'中') + u"&url=u&",
       "ShowClientDlg: the fields of 3002 characters are cut to 1000"},
      {"a pair at the holder's limit", u"t", pairAt998, u"u",
       u"title=t&content=" + std::u16string(997, u'c') + u"&url=u&",
       "ShowClientDlg: the fields of 1005 characters are cut to 999"},
      // 2042 - 21 - 1 - 2 = 2018 for the content: 672 escaped spaces.
      {"3000 spaces, no escape split", u"t", spaces, u"uu",
       u"title=t&content=" +
           [] {
             std::u16string s;
             for (int i = 0; i < 672; ++i) s += u"%20";
             return s;
           }() +
           u"&url=uu&",
       "ShowClientDlg: the fields of 3003 characters are cut to 675"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t lines = LogLines().size();
    ASSERT_EQ(0, module.ShowClientDlg(c.title.c_str(), c.content.c_str(), c.url.c_str()));
    const Collected got = Last();
    EXPECT_EQ(1328u, got.message);
    EXPECT_EQ(c.text, got.Text()) << Narrow(got.Text()).substr(0, 80);
    ExpectCutLine(lines, c.cutLine);
  }
  // Three long fields share the block: each gets a third, in whole escapes.
  const std::u16string third(998, u' ');
  ASSERT_EQ(0, module.ShowClientDlg(third.c_str(), third.c_str(), third.c_str()));
  const std::u16string text = Last().Text();
  EXPECT_LE(2 * (text.size() + 1), kMaxBlockBytes);
  EXPECT_LT(2030u, text.size());
  EXPECT_TRUE(EscapesAreWhole(text));
  for (const char16_t* field : {u"title=", u"&content=", u"&url="}) {
    const size_t at = text.find(field);
    ASSERT_NE(std::u16string::npos, at) << Narrow(field);
    const size_t begin = at + std::char_traits<char16_t>::length(field);
    EXPECT_EQ(672u, text.find(u'&', begin) - begin) << Narrow(field);
  }
  ExpectLine("E", "ShowClientDlg", "ShowClientDlg: the fields of 2994 characters are cut to 672");
  ExpectTextPoolIdle();
}

TEST_F(RequestTest, AFailingEscapeRefusesTheDialog) {
  // A failing UrlEscapeW: its last error is the one shown, the texts unescaped.
  const size_t posts = PostCount();
  sim::FailNext(sim::Op::kUrlEscape, platform::kErrorNotEnoughMemory);
  EXPECT_EQ(-1, module.ShowClientDlg(u"a b", u"c", u"d"));
  EXPECT_EQ(posts, PostCount());
  ExpectLine("E", "ShowClientDlg",
             "Can not Encode Url!,Error is 8.title = a b, content = c, url = d");
  ExpectTextPoolIdle();
}

TEST_F(RequestTest, GatesBlockOnlyWithTheirState) {
  uint8_t record[kStatusRecordBytes] = {};
  struct Case {
    const char* name;
    std::function<int32_t(GatedModule&)> request;
    uint32_t gate;
    uint32_t state;
    std::string line;
  };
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
    for (uint32_t flags : passing) {
      module.SetFlags(flags);
      const size_t posts = PostCount();
      EXPECT_EQ(0, c.request(module)) << flags;
      EXPECT_EQ(posts + 1, PostCount()) << flags;
    }
    module.SetFlags(c.gate | c.state);
    const size_t posts = PostCount();
    EXPECT_EQ(0, c.request(module));
    EXPECT_EQ(posts, PostCount());
    ExpectLine("I", c.name, c.line);
  }
}

TEST_F(RequestTest, ManageStatusFiltersRepeatsOnlyForKindOne) {
  EXPECT_EQ(0, module.CheckManageStatus(1, 7, u"first"));
  EXPECT_EQ(-2, module.CheckManageStatus(1, 7, u"first"));
  EXPECT_EQ(0, module.CheckManageStatus(1, 8, u"first"));  // per id
  EXPECT_EQ(0, module.CheckManageStatus(1, 7, u"First"));  // case counts; replaces
  EXPECT_EQ(-2, module.CheckManageStatus(1, 7, u"First"));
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
