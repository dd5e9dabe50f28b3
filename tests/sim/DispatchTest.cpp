// The notification dispatch, the control flags and the exports' edges.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QEN.h"
#include "common/Exception.h"
#include "engine/Version.h"
#include "module/HostProtocol.h"
#include "module/ModuleBase.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

// Records which handler a notification reached, with its arguments.
class RecordingModule : public CorvaleModule {
 public:
  void GetModuleVersion(ModuleVersion*) override {}
  void TestRule() override {}
  void OnSetModuleId() override { calls.push_back("SetModuleId"); }
  void OnUnlistedNotify(uint32_t id, uintptr_t a, uintptr_t b) override {
    calls.push_back("Unlisted " + Args(id, a, b));
  }
  void OnModuleExit() override { calls.push_back("ModuleExit"); }
  // Receives the value already read from the address in the notification, not the address itself.
  void OnNotify1424(uint32_t v) override { calls.push_back("1424 " + std::to_string(v)); }
  void OnNotify1428(uintptr_t a, uintptr_t b) override { calls.push_back("1428 " + Args(a, b)); }
  void OnNotify1329(bool on) override { calls.push_back(on ? "1329 on" : "1329 off"); }
  // The flags are recorded as the handler sees them, which shows that they change before the call
  // and not after it.
  void OnReleaseControl(bool r) override {
    calls.push_back(std::string("ReleaseControl ") + (r ? "true" : "false") + " flags " + Flags());
  }
  // The two arguments arrive in reverse: a notification with 4 and 5 is recorded as "1426 5,4".
  void OnNotify1426(uintptr_t b, uintptr_t a) override { calls.push_back("1426 " + Args(b, a)); }
  void OnOffLine() override { calls.push_back("OffLine " + Flags()); }
  void OnOnLine() override { calls.push_back("OnLine " + Flags()); }
  void OnNotify1125(const char16_t* t) override { calls.push_back("1125 " + Narrow(t)); }
  // One handler serves both 1324 and 1325; the flag tells which of the two came.
  void OnNotify1324(bool first, const char16_t* t) override {
    calls.push_back(std::string(first ? "1324 " : "1325 ") + Narrow(t));
  }
  void OnNotify1425(uint32_t v, uintptr_t b) override { calls.push_back("1425 " + Args(v, b)); }
  bool OnQuery1327() override {
    calls.push_back("Query1327");
    return answer1327;
  }
  // Returning false leaves the text untouched and stands for no violation.
  bool QueryViolateInfo(std::u16string* text) override {
    if (violation.empty()) return false;
    *text = violation;
    return true;
  }

  std::vector<std::string> calls;
  bool answer1327 = true;
  std::u16string violation;
  // The handlers read the flags on a second thread (joined by the test): flagsLock is
  // re-entrant, so only another thread finds it still held.
  bool flagsFromAnotherThread = false;
  std::thread reader;

 private:
  // Bits 31 and 30 of the flags, or "held" when another thread could not take flagsLock.
  std::string Flags() {
    // Shifting by 30 leaves a number from 0 to 3: offline alone gives 1, released control alone
    // gives 2.
    if (!flagsFromAnotherThread) return std::to_string(ControlFlags() >> 30);
    // Shared with the reader thread because this function may give up and return "held" while that
    // thread still waits for the lock. A promise on the stack would be gone by the time it is set.
    auto seen = std::make_shared<std::promise<uint32_t>>();
    std::future<uint32_t> flags = seen->get_future();
    // The previous reader must have been joined by now, since assigning to a joinable std::thread
    // ends the program.
    reader = std::thread([this, seen] { seen->set_value(ControlFlags()); });
    // Not a speed goal: a lock still held is only given up once the handler has returned.
    if (flags.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "held";
    return std::to_string(flags.get() >> 30);
  }
  template <class... T>
  static std::string Args(T... values) {
    // Joins the values with commas, adding one only once the string holds something: 4 and 5
    // become "4,5".
    std::string out;
    ((out += (out.empty() ? "" : ",") + std::to_string(values)), ...);
    return out;
  }
  static std::string Narrow(const char16_t* t) {
    // Cuts each character down to a char, so it suits ASCII text only. The pointer must not be
    // null; for a notification without text the dispatch hands over an empty string.
    return std::string(t, t + std::char_traits<char16_t>::length(t));
  }
};

class DispatchTest : public ImageTest {
 protected:
  // The log line that holds `text`, or the empty string.
  static std::string LogLineWith(const std::string& text) {
    for (const std::string& line : LogLines())
      if (line.find(text) != std::string::npos) return line;
    return "";
  }

  // Separate from the module inside the loaded image and called directly, so exceptions reach the
  // test instead of stopping at an export.
  RecordingModule module;
};

TEST_F(DispatchTest, EveryNotificationReachesItsSlot) {
  uint32_t value = 7;
  struct Case {
    uint32_t id;
    uintptr_t a;
    uintptr_t b;
    std::vector<std::string> calls;
  };
  // The order matters, as one module runs through the whole table and its flags carry over. 1126
  // sets bit 30 and 1127 clears it, then 1328 with 1 sets bit 31 and with 2 clears it. A repeated
  // 1328 calls the handler again, while values other than 1 and 2 reach no handler for 1328 and
  // 1329.
  const Case cases[] = {
      {1125, reinterpret_cast<uintptr_t>(u"text"), 0, {"1125 text"}},
      {1125, 0, 0, {"1125 "}},
      {1126, 0, 0, {"OffLine 1"}},
      {1127, 0, 0, {"OnLine 0"}},
      {1128, 0, 0, {}},
      {1224, 12, 0, {"SetModuleId"}},
      {1225, 0, 0, {}},
      {1324, reinterpret_cast<uintptr_t>(u"one"), 0, {"1324 one"}},
      {1325, reinterpret_cast<uintptr_t>(u"two"), 0, {"1325 two"}},
      {1324, 0, 0, {"1324 "}},
      {1325, 0, 0, {"1325 "}},
      {1326, 0, 0, {"ModuleExit"}},
      {1328, 0, 0, {}},
      {1328, 3, 0, {}},
      {1328, 1, 0, {"ReleaseControl true flags 2"}},
      {1328, 1, 0, {"ReleaseControl true flags 2"}},
      {1328, 2, 0, {"ReleaseControl false flags 0"}},
      {1329, 1, 0, {"1329 on"}},
      {1329, 2, 0, {"1329 off"}},
      {1329, 3, 0, {}},
      {1424, reinterpret_cast<uintptr_t>(&value), 0, {"1424 7"}},
      {1425, reinterpret_cast<uintptr_t>(&value), 9, {"1425 7,9"}},
      {1424, 0, 0, {}},
      {1425, 0, 9, {}},
      {1426, 4, 5, {"1426 5,4"}},
      {1428, 4, 5, {"1428 4,5"}},
      {1500, 4, 5, {"Unlisted 1500,4,5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    module.calls.clear();
    module.NotifyModule(c.id, c.a, c.b);
    EXPECT_EQ(c.calls, module.calls);
  }
  EXPECT_EQ(12u, module.ModuleId());
  // Offline and release were both undone within the table, so no flag is left.
  EXPECT_EQ(0u, module.ControlFlags());
  // A value notification without its value is logged where the dispatch is.
  for (const char* id : {"1424", "1425"}) {
    const std::string line =
        LogLineWith(std::string("\tnotification ") + id + " came without its value");
    EXPECT_NE(std::string::npos, line.find("] ModuleBase.cpp:")) << id << ": " << line;
  }
}

// A handler that waits for another thread which reads the flags would hang if the dispatch still
// held the lock. The handlers here do just that, and a held lock shows up as "held" in the
// recorded call.
TEST_F(DispatchTest, FlagsLockIsReleasedBeforeTheHandler) {
  struct Case {
    uint32_t id;
    uintptr_t a;
    std::string call;
  };
  const Case cases[] = {{1126, 0, "OffLine 1"},
                        {1127, 0, "OnLine 0"},
                        {1328, 1, "ReleaseControl true flags 2"},
                        {1328, 2, "ReleaseControl false flags 0"}};
  module.flagsFromAnotherThread = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    module.calls.clear();
    module.NotifyModule(c.id, c.a, 0);
    // A joinable reader proves that the handler ran and started its thread.
    ASSERT_TRUE(module.reader.joinable());
    // Join before the next case, whose handler assigns a new thread to the same member. If the
    // lock was held, it is free by now and the reader can finish.
    module.reader.join();
    EXPECT_EQ(std::vector<std::string>{c.call}, module.calls);
  }
}

TEST_F(DispatchTest, Query1327WritesTheAnswerIntoTheCellWhenGiven) {
  struct Case {
    const char* name;
    bool cell;
    bool answer;
    uint32_t written;
    std::vector<std::string> calls;
  };
  const Case cases[] = {{"yes", true, true, 1, {"Query1327"}},
                        {"no", true, false, 0, {"Query1327"}},
                        {"no cell", false, true, 5, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module.calls.clear();
    module.answer1327 = c.answer;
    // 5 is neither answer, so it shows whether the cell was written. Without a cell the module is
    // not even asked.
    uint32_t cell = 5;
    const std::string log = LogBytes();
    module.NotifyModule(1327, c.cell ? reinterpret_cast<uintptr_t>(&cell) : 0, 0);
    EXPECT_EQ(c.written, cell);
    EXPECT_EQ(c.calls, module.calls);
    EXPECT_EQ(log, LogBytes());  // nothing logged
  }
}

// 65535 is the largest id that fits the upper 16 bits of a post's wParam. A larger one is stored
// first and raised afterwards, so ModuleId returns it although OnSetModuleId was not called.
TEST_F(DispatchTest, ModuleIdAbove65535IsStoredLoggedAndRaised) {
  module.NotifyModule(1224, 65535, 0);
  EXPECT_EQ(65535u, module.ModuleId());
  module.calls.clear();
  EXPECT_THROW(module.NotifyModule(1224, 65536, 0), LibException);
  EXPECT_EQ(65536u, module.ModuleId());
  EXPECT_TRUE(module.calls.empty());
  EXPECT_TRUE(LogHas("\tmodid = 65536l is no valid!\r\n"));
}

TEST_F(DispatchTest, ViolationInfoIsCopiedSafely) {
  // The capacity counts characters, terminator included, not bytes.
  const auto info = [&](char16_t* buffer, uintptr_t capacity) {
    module.NotifyModule(CORVALE_NOTIFY_GET_VIOLATE_INFO, reinterpret_cast<uintptr_t>(buffer),
                        capacity);
  };
  char16_t buffer[8];
  // The filler makes an untouched buffer distinguishable from one that received an empty text.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  info(buffer, 8);  // no violation: empty text
  EXPECT_EQ(u'\0', buffer[0]);
  module.violation = u"abc";
  info(buffer, 8);
  EXPECT_EQ(std::u16string(u"abc"), buffer);
  // One character has room for the terminator only, so the text is cut to nothing and the failure
  // is logged.
  info(buffer, 1);
  EXPECT_EQ(u'\0', buffer[0]);
  EXPECT_TRUE(LogHas("\tCopy violate info failed!, hr = -2147024774, info = [abc]\r\n"));
  buffer[0] = u'#';
  // With capacity 0 not even a terminator may be written, so the filler stays.
  info(buffer, 0);
  EXPECT_EQ(u'#', buffer[0]);
  EXPECT_TRUE(LogHas("\tCopy violate info failed!, hr = -2147024809, info = [abc]\r\n"));
  info(nullptr, 8);
  EXPECT_TRUE(LogHas("\tCORVALE_NOTIFY_GET_VIOLATE_INFO offer null buffer!\r\n"));
  // Both lines show the file that holds CorvaleModule, and the function.
  for (const char* text : {"\tCopy violate info failed!", "\tCORVALE_NOTIFY_GET_VIOLATE_INFO"}) {
    const std::string line = LogLineWith(text);
    EXPECT_NE(std::string::npos, line.find("] ModuleBase.cpp:")) << line;
    EXPECT_NE(std::string::npos, line.find("(corvalelib::CorvaleModule::OnGetViolateInfo){"))
        << line;
  }
  module.violation = u"abcdefghij";
  info(buffer, 8);
  // Of ten characters the first seven are kept, and the eighth place holds the terminator.
  EXPECT_EQ(std::u16string(u"abcdefg"), buffer);
}

TEST_F(DispatchTest, SequenceAndManageStatus) {
  // The first number handed out is 2, as in the first message a module posts.
  EXPECT_EQ(2, module.NextSequence());
  EXPECT_EQ(3, module.NextSequence());
  EXPECT_EQ(0, module.CheckManageStatus(1, 7, u"first"));
  // With 1 as first argument, the text just given is answered with -2 when it comes again, and a
  // different text with 0. With 0 as first argument the repeat is accepted as well.
  EXPECT_EQ(-2, module.CheckManageStatus(1, 7, u"first"));
  EXPECT_EQ(0, module.CheckManageStatus(1, 7, u"second"));
  EXPECT_EQ(-2, module.CheckManageStatus(1, 7, u"second"));
  EXPECT_EQ(0, module.CheckManageStatus(0, 7, u"second"));
  EXPECT_EQ(0, module.CheckManageStatus(0, 7, u"second"));
}

// The exports in front of the loaded image.
class ExportTest : public ImageTest {
 protected:
  CQENBase& Module() { return Image().App().Module(); }
};

TEST_F(ExportTest, VersionRecord) {
  ModuleVersion version{};
  GetModuleVersion(&version);
  EXPECT_EQ(uint32_t{QEN_VERSION_MAJOR}, version.major);
  EXPECT_EQ(uint32_t{QEN_VERSION_MINOR}, version.minor);
  EXPECT_EQ(uint32_t{QEN_VERSION_BUILD}, version.build);
  // The description carries the build date, so the module and this test must be compiled on the
  // same day to match.
  EXPECT_EQ(u"杀毒软件检测模块 (Built on " + std::u16string(u"" __DATE__) + u")",
            std::u16string(version.description));
  // A null record must be tolerated; the test only needs the call to return.
  GetModuleVersion(nullptr);
}

TEST_F(ExportTest, ExceptionsStopAtTheBoundary) {
  // The same notification raises in a directly called module. Here the export catches the
  // exception and logs it, while the id stays stored.
  NotifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 65536, 0);
  EXPECT_EQ(65536u, Module().ModuleId());
  EXPECT_TRUE(LogHas("\tmodid = 65536l is no valid!\r\n"));
  // The exception's own text, in code page 936 like every line of the file.
  EXPECT_TRUE(LogHas("(NotifyModule){"));
  EXPECT_TRUE(
      LogHas(":\t\xC4\xA3\xBF\xE9ID\xB2\xBB\xB7\xFB\xBA\xCF\xCD\xA8\xD0\xC5"
             "\xB9\xE6\xB7\xB6 [Corvale Common Lib, ModuleBase.cpp:"));
}

TEST_F(ExportTest, LifecycleHandlers) {
  sim::CreateMessageQueue();
  SetReciveThreadID(platform::GetCurrentThreadId());
  EXPECT_EQ(platform::GetCurrentThreadId(), Module().HostThreadId());
  EXPECT_TRUE(Module().IsInitialized());
  NotifyModule(CORVALE_NOTIFY_OFFLINE, 0, 0);
  // Repeating offline or online changes nothing and leaves no second line, as the message list at
  // the end shows.
  NotifyModule(CORVALE_NOTIFY_OFFLINE, 0, 0);
  EXPECT_TRUE(Module().IsOffline());
  NotifyModule(CORVALE_NOTIFY_ONLINE, 0, 0);
  NotifyModule(CORVALE_NOTIFY_ONLINE, 0, 0);
  EXPECT_FALSE(Module().IsOffline());
  NotifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 1, 0);
  EXPECT_TRUE(Module().IsFreeControl());
  NotifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 2, 0);
  EXPECT_FALSE(Module().IsFreeControl());
  // Taking control back asks for no enforcement.
  const auto posts = sim::PostedMessages();
  // Of the notifications above only the cancelled release posts something, and as the first post
  // it gets number 2.
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ(1327u, posts[0].message);
  EXPECT_EQ(0x00000002u, posts[0].wParam);
  EXPECT_EQ(0x06, posts[0].lParam);  // command 6, no data
  NotifyModule(CORVALE_NOTIFY_MODULE_EXIT, 0, 0);
  EXPECT_FALSE(Module().IsInitialized());
  // After the exit a cycle does no work and only logs that it was refused.
  TestRule();
  const std::vector<std::string> lines = LogLines();
  std::vector<std::string> messages;
  // Keeps what follows the last tab, so times and source positions do not enter the comparison. A
  // line without a tab is kept whole, since npos + 1 is 0.
  for (const std::string& line : lines) messages.push_back(line.substr(line.rfind('\t') + 1));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(0u, messages[0].find("QenMod Started!Build Date: " __DATE__ " "));
  // The start line holds the build time, so its beginning is checked above and a fixed text takes
  // its place in the exact comparison.
  messages[0] = "QenMod Started!";
  EXPECT_EQ((std::vector<std::string>{
                "QenMod Started!", "Initialize QEN Module!",
                "reg.Open failed!errno=2",  // no report date stored yet
                "Offline", "Online", "Release Control!", "Cancel Release Control!",
                "Begin To Exit!", "Exit Completed!", "UnInitialzed Or Module has already exited!"}),
            messages);
}

// Built on SimTest rather than ImageTest because the server version has to be set before the image
// loads.
class ServerEditionTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    platform::OsVersionInfo server{};
    server.majorVersion = 6;
    server.minorVersion = 1;
    server.productType = platform::kProductServer;
    sim::SetOsVersion(server);
    ASSERT_TRUE(LibraryImage::Load());
  }
  void TearDown() override {
    // The image goes before the simulator it runs on is torn down.
    LibraryImage::Unload();
    SimTest::TearDown();
  }
};

TEST_F(ServerEditionTest, ExportsStayInert) {
  CQENBase& module = LibraryImage::Current()->App().Module();
  sim::CreateMessageQueue();
  SetReciveThreadID(platform::GetCurrentThreadId());
  // The host thread id is kept even on a server, although the module is not initialized.
  EXPECT_EQ(platform::GetCurrentThreadId(), module.HostThreadId());
  EXPECT_FALSE(module.IsInitialized());
  NotifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 65536, 0);  // gated: nothing raised, nothing kept
  EXPECT_EQ(0u, module.ModuleId());
  ModuleVersion version{};
  GetModuleVersion(&version);
  EXPECT_EQ(uint32_t{QEN_VERSION_MAJOR}, version.major);
  uint32_t length = 5;
  // On a server this export reports success with length 0 and logs nothing. The one below still
  // looks for the number, so it returns -1 and writes the second of the two log lines. Both
  // overwrite the 5 in length.
  EXPECT_EQ(0, GetModuleData(2, nullptr, 0, &length));
  EXPECT_EQ(0u, length);
  length = 5;
  EXPECT_EQ(-1, GetModuleDataFromFile(2, nullptr, 0, &length));
  EXPECT_EQ(0u, length);
  LibraryImage::Unload();
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos,
            lines[0].find("\tQenMod is not supported on windows server edition!"));
  EXPECT_NE(std::string::npos, lines[1].find("\tmsgid = 2 was not found!"));
  // TearDown unloads an image, so one is loaded again after the unload above.
  ASSERT_TRUE(LibraryImage::Load());
}

TEST_F(ServerEditionTest, DomainControllersAndFailedQueries) {
  LibraryImage::Unload();
  platform::OsVersionInfo dc{};
  dc.majorVersion = 5;
  dc.productType = platform::kProductDomainController;
  sim::SetOsVersion(dc);
  ASSERT_TRUE(LibraryImage::Load());
  // A domain controller has a product type of its own and must count as a server too.
  EXPECT_TRUE(IsServerEdition());
  LibraryImage::Unload();
  // A failed query counts as no server, and is asked again next time.
  sim::FailNext(sim::Op::kGetVersionEx, platform::kErrorInvalidParameter);
  ASSERT_TRUE(LibraryImage::Load());
  // The load took the failed query for no server, but that answer was not kept: asked again, the
  // system reports the domain controller.
  EXPECT_TRUE(IsServerEdition());
  // The two earlier loads ran as a server, so the start line comes from the load whose query
  // failed.
  EXPECT_NE(std::string::npos, LogBytes().find("QenMod Started!"));
}

}  // namespace
