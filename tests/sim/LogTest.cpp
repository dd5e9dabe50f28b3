/*
 * Follows log messages from the call to where they land: the bytes of the simulated log file, the
 * debugger's output, a viewer window or a recording sink. A test sets up the shared config, gives
 * the log its sinks, prints, and reads back what arrived. The clock is fixed, so whole lines can
 * be compared, prefix included. Some tests let SetupLogging do the wiring, while others call Setup
 * and AddProvider themselves to pick the sink. The last ones drive the file sink without the log,
 * down to single bytes and a disk that runs full.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/log/CorvaleLog.h"
#include "common/log/ExternalWindowLogProvider.h"
#include "common/log/FileLogProver.h"
#include "common/log/VSDebugLogProvider.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace corvalelib {
// Logs as a class of the library would.
struct LogProbe {
  virtual ~LogProbe() = default;
  // The macro takes the function's name from its surroundings, so namespace, class and method here
  // all appear in the text that MacrosNameTheQualifiedCaller matches. Renaming one of them means
  // changing that pattern too.
  virtual int32_t Emit(uint32_t value) const {
    CVL_LOG(kLogInfo, u"probe %u\n", value);
    return 0;
  }
};
}  // namespace corvalelib

namespace {

// The id is all decimal digits, so widening it char by char gives correct UTF-16.
std::u16string Tid() {
  const std::string id = std::to_string(platform::GetCurrentThreadId());
  return std::u16string(id.begin(), id.end());
}

constexpr char16_t kSource[] = u"C:\\build\\src\\module\\QENApp.cpp";
// The bytes the file should hold for the Chinese message that CodePage936InTheFile prints. The
// log's own notice, written when it falls back to the file, is expected to be the same bytes.
constexpr char kNotice936[] =
    "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xD6\xB8\xB6\xA8\xB5\xC4\xC9\xE8\xB1\xB8\xA3\xAC\xC8\xD5"
    "\xD6\xBE\xD0\xB4\xC8\xEB\xCE\xC4\xBC\xFE\xD6\xD0";

// A sink that keeps what it is given.
class RecordingSink : public LogProviderBase {
 public:
  // The vectors belong to the test and are gone before the fixture's log, which owns the sink.
  // They may therefore be used in Write but not in Close or on destruction.
  explicit RecordingSink(std::vector<std::u16string>* lines, int32_t openResult = 0,
                         std::vector<int32_t>* lengths = nullptr)
      : lines(lines), openResult(openResult), lengths(lengths) {}
  int32_t Initialize(LogConfig* c) override {
    config = c;
    return 0;
  }
  int32_t Write(const char16_t* text, int32_t length) override {
    // This copies up to the first NUL, so what follows a NUL shows up in the recorded length and
    // not in the recorded text.
    lines->push_back(text);
    if (lengths) lengths->push_back(length);
    // An arbitrary value no other sink here returns: a test that gets 77 from Print knows that the
    // sink's own result was passed through.
    return 77;
  }
  void Close() override {}
  int32_t Open() override { return openResult; }

 private:
  std::vector<std::u16string>* lines;
  int32_t openResult;
  std::vector<int32_t>* lengths;
};

class LogTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // The fields run year, month, day of the week, day: 2, 3, 15 is Wednesday the 15th of
    // February, which the prefix shows as 0215. Weekday and milliseconds do not appear in it.
    sim::SetLocalTime(platform::SystemTime{2012, 2, 3, 15, 16, 56, 47, 123});
  }
  // The log file's line for a message, as the prefix lays it out.
  static std::string Expected(const char* tag, int line, const char* function,
                              const std::string& message) {
    // The file name is fixed and the thread id is the caller's, so this fits lines logged from
    // kSource on the test's own thread. The line end is left out.
    return "0215-16:56:47\t[" + std::string(tag) + "] QENApp.cpp:" + std::to_string(line) + "(" +
           function + "){" + std::to_string(platform::GetCurrentThreadId()) + "}:\t" + message;
  }

  // Declared before the log, which holds a pointer to it: members are destroyed in reverse order,
  // so the config outlives the log.
  CommonConfig config;
  CommonLog log{&config};
};

// A message that is filtered out returns 0 just like one that is written, so the return value
// cannot tell them apart. The file's content does: the early and the trace line are missing from
// it.
TEST_F(LogTest, NothingIsWrittenBeforeSetup) {
  EXPECT_EQ(0, log.Print(kLogNone, kSource, u"F", 1, u"early"));
  SetupLogging(log);
  EXPECT_EQ(0, log.Print(kLogTrace, kSource, u"F", 1, u"trace"));
  EXPECT_EQ(0, log.Print(kLogNone, kSource, u"F", 2, u"none"));
  EXPECT_EQ(0, log.Print(kLogDetail, kSource, u"F", 3, u"detail"));
  const std::vector<std::string> want = {Expected("N", 2, "F", "none"),
                                         Expected("D", 3, "F", "detail")};
  EXPECT_EQ(want, LogLines());
}

TEST_F(LogTest, PrefixShowsTimeTagSourceLineFunctionAndThread) {
  SetupLogging(log);
  struct Case {
    int32_t level;
    const char* tag;
    // Backslashes, slashes, no folder at all and a bare drive prefix must all come down to the
    // same QENApp.cpp.
    const char16_t* source;
  };
  const Case cases[] = {{kLogCritical, "C", kSource},
                        {kLogError, "E", u"/home/dev/qen/src/module/QENApp.cpp"},
                        {kLogInfo, "I", u"QENApp.cpp"},
                        {kLogDetail, "D", u"D:QENApp.cpp"}};
  std::vector<std::string> want;
  for (const Case& c : cases) {
    log.Print(c.level, c.source, u"CQENApp::InitInstance", 42, u"%s %d", u"code", -3);
    want.push_back(Expected(c.tag, 42, "CQENApp::InitInstance", "code -3"));
  }
  EXPECT_EQ(want, LogLines());
}

TEST_F(LogTest, MacrosNameTheQualifiedCaller) {
  SetupLogging(log);
  InstallModuleLog(&log);
  LogProbe().Emit(5);
  // The log is a member of the fixture and dies with it, so it is taken out of the module first.
  // Doing this ahead of the assertions means a failed one cannot skip it.
  InstallModuleLog(nullptr);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(2u, lines.size());  // Print keeps the message's own line end
  EXPECT_EQ("", lines[1]);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("0215-16:56:47\t\\[I\\] LogTest\\.cpp:[0-9]+\\(corvalelib::LogProbe::"
                           "Emit\\)\\{[0-9]+\\}:\tprobe 5")))
      << lines[0];
}

// A site passes its file from the name on, which the log splits as it splits the whole path.
#define SITE_CASE(path, start) \
  { u"" path, ::corvalelib::log_detail::SourceNameStart(u"" path), start }
TEST_F(LogTest, ASiteSplitsItsFileAsTheWholePath) {
  SetupLogging(log);
  struct Case {
    const char16_t* path;
    size_t start;
    // The index counted by hand, against the one SourceNameStart works out. In the first path the
    // last slash is at index 16, so the name starts at 17; for a bare "C:" it is 2, which leaves
    // an empty name.
    size_t want;
  };
  const Case cases[] = {
      SITE_CASE("/work/src/engine/QENQuery.cpp", 17),
      SITE_CASE("C:\\src\\QENApp.cpp", 7),
      SITE_CASE("D:QENApp.cpp", 2),
      SITE_CASE("QENApp.cpp", 0),
      SITE_CASE("/src/a:b.cpp", 0),  // alone, "a:" would be taken for a drive
      SITE_CASE("/src/:b.cpp", 5),
      SITE_CASE("C:", 2),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.path)));
    EXPECT_EQ(c.want, c.start);
    log.Print(kLogInfo, c.path, u"F", 1, u"m");
    log.Print(kLogInfo, c.path + c.start, u"F", 1, u"m");
    const std::vector<std::string> lines = LogLines();
    // The file keeps growing from case to case, so the pair to compare is the last two lines:
    // first the whole path, then the part from the name on.
    ASSERT_LE(2u, lines.size());
    EXPECT_EQ(lines[lines.size() - 2], lines.back());
  }
}
#undef SITE_CASE

TEST_F(LogTest, LongMessagesAreCutTo8191Characters) {
  SetupLogging(log);
  const std::u16string message(9000, u'x');
  log.Print(kLogInfo, kSource, u"F", 1, u"%s", message);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(1u, lines.size());
  // The limit covers the prefix as well, so fewer than 8191 of the 9000 x's are left. The x at the
  // end shows that the cut fell inside the message.
  EXPECT_EQ(8191u, lines[0].size());
  EXPECT_EQ('x', lines[0].back());
}

TEST_F(LogTest, PrintLineStripsLineEndsThatPrintKeeps) {
  SetupLogging(log);
  log.PrintLine(kLogInfo, kSource, u"F", 1, u"line\r\n");
  log.Print(kLogInfo, kSource, u"F", 2, u"print\r\n");
  log.PrintLine(kLogInfo, kSource, u"F", 3, u"a\nb\n\n");
  const std::string bytes = LogBytes();
  // Print leaves "print\r\n" alone: the sink keeps the CR, turns the LF into CR LF and adds its
  // own line end, which makes "\r\r\n\r\n". PrintLine drops both LFs after b but not the one
  // between a and b.
  EXPECT_EQ(Expected("I", 1, "F", "line") + "\r\n" + Expected("I", 2, "F", "print") + "\r\r\n\r\n" +
                Expected("I", 3, "F", "a") + "\r\nb\r\n",
            bytes);
}

// The length a sink is given ends at the text's first NUL; only a string passed with its length
// can hold one, and PrintLine's stripped line ends still count.
TEST_F(LogTest, SinksGetTheLengthUpToTheFirstNul) {
  std::vector<std::u16string> lines;
  std::vector<int32_t> lengths;
  config.Setup(kLogDetail, kProviderFile, u"QEN.log", u"QEN");
  // The id "file" is the one kProviderFile selects, so this sink stands in for the real file and
  // receives the lines directly.
  log.AddProvider(std::make_unique<RecordingSink>(&lines, 0, &lengths), u"file");
  // The count is needed: without it the string would be built up to the NUL and hold just "ab".
  const std::u16string withNul(u"ab\0cd", 5);
  const std::u16string plain(u"abcd");
  const std::u16string_view part = std::u16string_view(u"abcdef").substr(1, 3);
  log.Print(kLogInfo, kSource, u"F", 1, u"%s|", u"abcd");
  log.Print(kLogInfo, kSource, u"F", 2, u"%s|", plain);
  log.Print(kLogInfo, kSource, u"F", 3, u"%s|", withNul);
  log.Print(kLogInfo, kSource, u"F", 4, u"%s|%s|", plain, withNul);
  log.Print(kLogInfo, kSource, u"F", 5, u"%s|", part);
  log.PrintLine(kLogInfo, kSource, u"F", 6, u"%s\r\n", plain);
  log.PrintAnsi(kLogInfo, kSource, u"F", 7, "%s|", "abcd");
  const std::u16string prefix = u"0215-16:56:47\t[I] QENApp.cpp:1(F){" + Tid() + u"}:\t";
  const auto at = [&](int line) {
    return static_cast<int32_t>(prefix.size() + std::to_string(line).size() - 1);
  };
  const std::vector<int32_t> want = {at(1) + 5, at(2) + 5, at(3) + 2, at(4) + 7,
                                     at(5) + 4, at(6) + 6, at(7) + 5};
  EXPECT_EQ(want, lengths);
  ASSERT_EQ(7u, lines.size());
  EXPECT_EQ(u"\tabcd|ab", lines[3].substr(lines[3].size() - 8));
  EXPECT_EQ(u"abcd", lines[5].substr(lines[5].size() - 4));
}

TEST_F(LogTest, CodePage936InTheFile) {
  SetupLogging(log);
  log.Print(kLogInfo, kSource, u"F", 1, u"%s", u"无法打开指定的设备，日志写入文件中");
  ASSERT_EQ(1u, LogLines().size());
  EXPECT_EQ(Expected("I", 1, "F", kNotice936), LogLines()[0]);
}

TEST_F(LogTest, UnusableSinkFallsBackToTheFileWithANotice) {
  config.Setup(kLogDetail, kProviderDebugger, u"QEN.log", u"QEN");
  // The file sink has to be there although the debugger is selected, since it is where the log
  // turns when the selected sink cannot be used.
  log.AddProvider(std::make_unique<FileLogProver>(), u"file");
  log.AddProvider(std::make_unique<VSDebugLogProvider>(), u"vsdebug");
  EXPECT_EQ(0, log.Print(kLogInfo, kSource, u"F", 1, u"to the file"));
  EXPECT_EQ((std::vector<std::string>{kNotice936, Expected("I", 1, "F", "to the file")}),
            LogLines());
  // No new Setup follows: the log tries the selected sink again on the next line instead of
  // staying with the file.
  sim::SetDebuggerPresent(true);
  log.Print(kLogInfo, kSource, u"F", 2, u"to the debugger");
  EXPECT_EQ((std::vector<std::u16string>{
                u"0215-16:56:47\t[I] QENApp.cpp:2(F){" + Tid() + u"}:\tto the debugger", u"\n"}),
            sim::DebugOutput());
  // Still the two lines of the fallback, so a line that reached the debugger was not written to
  // the file as well.
  EXPECT_EQ(2u, LogLines().size());
}

TEST_F(LogTest, FileSinkAsCurrentSinkAndMissingSinks) {
  std::vector<std::u16string> lines;
  config.Setup(kLogDetail, kProviderFile, u"QEN.log", u"QEN");
  EXPECT_EQ(-1, log.Print(kLogInfo, kSource, u"F", 1, u"no sinks at all"));
  config.Setup(kLogDetail, 9, u"QEN.log", u"QEN");
  EXPECT_EQ(-1, log.Print(kLogInfo, kSource, u"F", 1, u"no sink 9 and no file"));
  log.AddProvider(std::make_unique<RecordingSink>(&lines), u"file");
  EXPECT_EQ(77, log.Print(kLogInfo, kSource, u"F", 1, u"no sink 9: the file"));
  // The notice about the unusable sink and then the message, both given to the file sink.
  EXPECT_EQ(2u, lines.size());
}

TEST_F(LogTest, AddProviderRefusesAndKeepsTheFixedIds) {
  std::vector<std::u16string> custom, window, file, debugger;
  config.Setup(kLogDetail, 4, u"QEN.log", u"QEN");
  EXPECT_EQ(-1, log.AddProvider(nullptr, u"file"));
  EXPECT_EQ(-1, log.AddProvider(std::make_unique<RecordingSink>(&custom), nullptr));
  EXPECT_EQ(-1, log.AddProvider(std::make_unique<RecordingSink>(&custom), u""));
  // The fixed names get 1 for file, 2 for vsdebug and 3 for wnd, whatever the order they are added
  // in. Other names count up from 4, and the three refused calls above have used up no number.
  EXPECT_EQ(0, log.AddProvider(std::make_unique<RecordingSink>(&custom), u"custom"));
  EXPECT_EQ(0, log.AddProvider(std::make_unique<RecordingSink>(&window), u"wnd"));
  EXPECT_EQ(0, log.AddProvider(std::make_unique<RecordingSink>(&file), u"file"));
  EXPECT_EQ(0, log.AddProvider(std::make_unique<RecordingSink>(&debugger), u"vsdebug"));
  EXPECT_EQ(-1, log.AddProvider(std::make_unique<RecordingSink>(&debugger), u"file"));
  std::vector<std::u16string> upper;
  // Names are compared with their case, so "FILE" is a new sink and not a second "file". It gets 5
  // because the refused duplicate took no id.
  EXPECT_EQ(0, log.AddProvider(std::make_unique<RecordingSink>(&upper), u"FILE"));  // id 5
  struct Case {
    int32_t id;
    std::vector<std::u16string>* sink;
  };
  for (const Case& c :
       {Case{4, &custom}, Case{3, &window}, Case{1, &file}, Case{2, &debugger}, Case{5, &upper}}) {
    SCOPED_TRACE(c.id);
    config.Setup(kLogDetail, c.id, u"QEN.log", u"QEN");
    const size_t before = c.sink->size();
    log.Print(kLogInfo, kSource, u"F", 1, u"x");
    // An id that found no sink would send its line to the file sink, and the count of the expected
    // one would stay as it was.
    EXPECT_EQ(before + 1, c.sink->size());
  }
}

TEST_F(LogTest, SetupRefusesNullNames) {
  EXPECT_EQ(2, config.Setup(kLogDetail, 1, nullptr, u"QEN"));
  EXPECT_EQ(2, config.Setup(kLogDetail, 1, u"QEN.log", nullptr));
  // A refused Setup stores nothing: level and provider still have their unset value of -1, even
  // though both were valid in the call.
  EXPECT_EQ(-1, config.Level());
  EXPECT_EQ(-1, config.ProviderId());
  EXPECT_EQ(0, config.Setup(kLogDetail, 1, u"QEN.log", u"QEN"));
  EXPECT_EQ(u"C:\\Windows\\System32\\config\\cvllog\\QEN.log", config.GetLogFilePath());
}

TEST_F(LogTest, WindowSinkSendsCopyData) {
  config.Setup(kLogDetail, kProviderWindow, u"QEN.log", u"QEN");
  SetupLogging(log);  // resets the current sink to the file
  config.Setup(kLogDetail, kProviderWindow, u"QEN.log", u"QEN");
  log.Print(kLogInfo, kSource, u"F", 1, u"no setting");
  // The window sink finds its viewer by the title stored under its own name, "wnd". The window
  // added below differs from it in case and is still found.
  config.SetValue(u"wnd", u"QEN Log Viewer");
  log.Print(kLogInfo, kSource, u"F", 2, u"no window");
  EXPECT_EQ(4u, LogLines().size());  // notice and line, twice
  platform::WindowHandle viewer = sim::AddWindow(u"qen log viewer");
  log.PrintLine(kLogInfo, kSource, u"F", 3, u"seen\r\n");
  const std::vector<sim::CopyData> sent = sim::CopyDataReceived();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(viewer, sent[0].window);
  // The length counts the stripped line end: the viewer receives it as NULs.
  const std::u16string text =
      u"0215-16:56:47\t[I] QENApp.cpp:3(F){" + Tid() + u"}:\tseen" + std::u16string(2, u'\0');
  ASSERT_EQ(text.size() * 2, sent[0].bytes.size());
  EXPECT_EQ(0, std::memcmp(text.data(), sent[0].bytes.data(), sent[0].bytes.size()));
  EXPECT_EQ(4u, LogLines().size());
  // This sink has no config. It still returns 0 for length 0 and 2 for an empty text with a
  // length, so the arguments are judged before the missing setup gives 700.
  ExternalWindowLogProvider sink;
  EXPECT_EQ(0, sink.Write(u"", 0));
  EXPECT_EQ(2, sink.Write(u"", 1));
  EXPECT_EQ(700, sink.Write(u"x", 1));
}

TEST_F(LogTest, BusyLockDropsTheLineAndSaysSoLater) {
  SetupLogging(log);
  // Each Print waits for the lock once, so two timeouts lose exactly the first two lines. The
  // third gets the lock and reports them at error level under its own function and line number,
  // ahead of its message, which sets the count back to 0.
  sim::TimeOutNextWaits(2);
  EXPECT_EQ(-1, log.Print(kLogInfo, kSource, u"F", 1, u"lost"));
  EXPECT_EQ(-1, log.Print(kLogInfo, kSource, u"F", 2, u"lost too"));
  EXPECT_EQ(2u, log.DroppedLines());
  EXPECT_EQ(0, log.Print(kLogInfo, kSource, u"F", 3, u"back"));
  EXPECT_EQ((std::vector<std::string>{
                Expected("E", 3, "F",
                         "2 log lines were dropped: the log was busy for more than 15000 ms"),
                Expected("I", 3, "F", "back")}),
            LogLines());
  EXPECT_EQ(0u, log.DroppedLines());
}

TEST_F(LogTest, FileSinkOpening) {
  // An existing file is appended to and counted; an unreadable one leaves the sink closed.
  {
    SetupLogging(log);
    log.Print(kLogInfo, kSource, u"F", 1, u"first");
  }
  const size_t size = LogBytes().size();
  config.Setup(kLogDetail, kProviderFile, u"QEN.log", u"QEN");
  FileLogProver appending;
  EXPECT_EQ(0, appending.Initialize(&config));
  EXPECT_EQ(size, appending.BytesWritten());
  EXPECT_EQ(0, appending.Write(u"second", 6));
  // The counter adds two bytes for each UTF-16 unit, 6 * 2 = 12, although "second" and its line
  // end take 8 bytes in the file. It is not the file's size once something has been written.
  EXPECT_EQ(size + 12, appending.BytesWritten());
  EXPECT_EQ(2u, LogLines().size());
  FileLogProver broken;
  sim::FailNext(sim::Op::kGetFileAttributesEx, platform::kErrorAccessDenied);
  EXPECT_EQ(1, broken.Initialize(&config));
  // A sink whose opening failed swallows the line and returns 0, while one that was never
  // initialised returns -1.
  EXPECT_EQ(0, broken.Write(u"lost", 4));
  EXPECT_EQ(-1, FileLogProver().Write(u"x", 1));
  EXPECT_EQ(-1, FileLogProver().Initialize(nullptr));
  EXPECT_EQ(2u, LogLines().size());
}

TEST_F(LogTest, ConcurrentCallsWriteWholeLines) {
  SetupLogging(log);
  // The pattern below reads the thread number as a single digit, so this can't go above 10.
  constexpr int kThreads = 4;
  constexpr int kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        log.PrintLine(kLogInfo, kSource, u"F", t, u"thread %d line %d of %s\n", t, i,
                      u"中文 text that is long enough to interleave if the lock did not hold");
    });
  }
  for (auto& thread : threads) thread.join();
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(static_cast<size_t>(kThreads * kLines), lines.size());
  std::vector<int> next(kThreads, 0);
  const std::regex shape(
      "0215-16:56:47\t\\[I\\] QENApp\\.cpp:([0-9])\\(F\\)\\{[0-9]+\\}:\tthread ([0-9]) line "
      "([0-9]+) of \xD6\xD0\xCE\xC4 text that is long enough to interleave if the lock did "
      "not hold");
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[2]);
    // The thread number is sent both as the source line and in the message. If they differ, the
    // prefix of one call was joined to the text of another.
    EXPECT_EQ(m[1], m[2]);
    EXPECT_EQ(next[t]++, std::stoi(m[3]));  // each thread's lines in its own order
  }
}

TEST_F(LogTest, PrintAnsiFormatsNarrowText) {
  SetupLogging(log);
  log.PrintAnsi(kLogInfo, kSource, u"F", 1, "%s=%d", "\xE4\xB8\xAD", 5);  // UTF-8 is the sim's ANSI
  const std::string big(2000, 'y');
  log.PrintAnsi(kLogInfo, kSource, u"F", 2, "%s", big.c_str());
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(Expected("I", 1, "F", "\xD6\xD0=5"), lines[0]);
  // Narrow text is cut to 1023 characters before the prefix is added, unlike the limit of Print,
  // which includes the prefix.
  EXPECT_EQ(Expected("I", 2, "F", std::string(1023, 'y')), lines[1]);
}

TEST_F(LogTest, ReservedWritesNothingAndChangesNothing) {
  std::vector<std::u16string> lines;
  config.Setup(kLogDetail, kProviderFile, u"QEN.log", u"QEN");
  log.AddProvider(std::make_unique<RecordingSink>(&lines), u"file");
  log.Print(kLogInfo, kSource, u"F", 1, u"before");
  EXPECT_EQ(0, log.Reserved());
  EXPECT_EQ(1u, lines.size());
  EXPECT_EQ(0u, log.DroppedLines());
  EXPECT_EQ(kProviderFile, config.ProviderId());
  EXPECT_EQ(kLogDetail, config.Level());
  // A line printed afterwards must come out complete, which shows that Reserved left the log
  // usable.
  log.Print(kLogInfo, kSource, u"F", 2, u"after");
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(u"0215-16:56:47\t[I] QENApp.cpp:2(F){" + Tid() + u"}:\tafter", lines[1]);
}

TEST_F(LogTest, PrefixCutsLongNamesAndShowsAnyLevelAndLine) {
  SetupLogging(log);
  const std::u16string longName(70, u'n');
  // Long enough to fill the whole 8191 characters, so the line ends within the function's name and
  // the message is lost.
  const std::u16string longFunction(9000, u'f');
  struct Case {
    int32_t level;
    std::u16string source;
    int32_t line;
    const char16_t* function;
    std::string expected;
  };
  const std::string tid = std::to_string(platform::GetCurrentThreadId());
  // A name is cut to 63 characters with its extension: 60 n's leave room for ".cp". The extension
  // alone is cut to 7 with its dot, giving ".extens". The dot in "dir.d" belongs to a folder and
  // starts no extension. Level -1 passes the filter and shows as a question mark.
  const Case cases[] = {
      {kLogInfo, u"C:\\src\\" + longName + u".cpp", 7, u"F",
       "0215-16:56:47\t[I] " + std::string(63, 'n') + ":7(F){" + tid + "}:\tm"},
      {kLogInfo, u"C:\\src\\" + longName.substr(0, 60) + u".cpp", 7, u"F",
       "0215-16:56:47\t[I] " + std::string(60, 'n') + ".cp:7(F){" + tid + "}:\tm"},
      {kLogInfo, u"/src/QENApp.extension", 7, u"F",
       "0215-16:56:47\t[I] QENApp.extens:7(F){" + tid + "}:\tm"},
      {kLogInfo, u"src\\dir.d/README", 7, u"F", "0215-16:56:47\t[I] README:7(F){" + tid + "}:\tm"},
      {-1, kSource, -42, u"", "0215-16:56:47\t[?] QENApp.cpp:-42(){" + tid + "}:\tm"},
      {kLogError, kSource, 7, longFunction.c_str(),
       ("0215-16:56:47\t[E] QENApp.cpp:7(" + std::string(9000, 'f')).substr(0, 8191)},
  };
  std::vector<std::string> want;
  for (const Case& c : cases) {
    log.Print(c.level, c.source.c_str(), c.function, c.line, u"m");
    want.push_back(c.expected);
  }
  EXPECT_EQ(want, LogLines());
}

// Every LF becomes CR LF wherever it falls, ASCII and code page 936 alike, and the line ends at
// its length or its first NUL.
TEST_F(LogTest, FileSinkWritesTextModeLinesInCodePage936) {
  config.Setup(kLogDetail, kProviderFile, u"QEN.log", u"QEN");
  FileLogProver sink;
  ASSERT_EQ(0, sink.Initialize(&config));
  struct Case {
    std::u16string text;
    int32_t length;
    std::string bytes;
  };
  // Text of 8 units fills one block and 9 leaves one over. In the longer cases the run stops
  // inside the second block: the Chinese character is unit 16, the LF unit 12 and the first NUL
  // unit 14. A lone surrogate has no counterpart in the code page and becomes a question mark.
  const Case cases[] = {
      {u"", 0, "\r\n"},
      {u"abc", 3, "abc\r\n"},
      {u"abcdefgh", 8, "abcdefgh\r\n"},
      {u"abcdefghi", 9, "abcdefghi\r\n"},
      {u"abcdefgh", 5, "abcde\r\n"},
      {u"abc\ndefgh\n", 10, "abc\r\ndefgh\r\n\r\n"},
      {u"abcdefg\n", 8, "abcdefg\r\n\r\n"},
      {u"\n\n", 2, "\r\n\r\n\r\n"},
      {u"abcde\u4E2D\u6587", 7, "abcde\xD6\xD0\xCE\xC4\r\n"},
      {u"\u4E2D\nabcd", 6, "\xD6\xD0\r\nabcd\r\n"},
      {u"abcdefgh" + std::u16string(1, char16_t(0xD800)) + u"!", 10, "abcdefgh?!\r\n"},
      {std::u16string(u"abcdef\0\0", 8), 8, "abcdef\r\n"},  // a line stripped of its end
      {std::u16string(u"ab\0cdefgh", 9), 9, "ab\r\n"},
      // Eight units are narrowed at a time: each of them can end the ASCII run.
      {u"abcde\u4E2Dgh", 8, "abcde\xD6\xD0gh\r\n"},
      {u"abcdefghijklmno\u4E2Dq", 17, "abcdefghijklmno\xD6\xD0q\r\n"},
      {u"abcdefghijk\nmnopq", 17, "abcdefghijk\r\nmnopq\r\n"},
      {std::u16string(u"abcdefghijklm\0\0\0", 16), 16, "abcdefghijklm\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // One sink appends all the cases to one file, so each is checked against what was added after
    // this size.
    const size_t before = LogBytes().size();
    EXPECT_EQ(0, sink.Write(c.text.c_str(), c.length));
    EXPECT_EQ(c.bytes, LogBytes().substr(before));
  }
}

// A write that a full disk cuts short leaves a line without its end, and the next line starts on
// a line of its own; a write that writes nothing leaves the file as it was. The disk is a tmpfs
// of 64 KiB over the log's folder, all but one page taken by a filler file.
class SmallDiskLogTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    config.Setup(kLogDetail, kProviderFile, u"QEN.log", u"QEN");
    folder = sim::HostPath(u"C:\\Windows\\System32\\config\\cvllog");
    // Mounting needs privileges the test run may lack, and then the test is skipped. TearDown runs
    // even so, and the flag set below keeps it from unmounting what was never mounted.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "no tmpfs of its own: " << std::strerror(errno);
    mounted = true;
    // 15 of the 16 pages, which leaves 4096 bytes for the log.
    std::ofstream(Filler(), std::ios::binary) << std::string(15 * 4096, 'f');
  }
  void TearDown() override {
    // A detaching unmount succeeds even if something still has a file open in the folder. It comes
    // before the base TearDown, in reverse order of the set-up.
    if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
    LogTest::TearDown();
  }
  std::string Filler() const { return folder + "/filler"; }

  std::string folder;
  bool mounted = false;
};

TEST_F(SmallDiskLogTest, AfterAShortWriteTheNextLineStartsOnALineOfItsOwn) {
  FileLogProver sink;
  ASSERT_EQ(0, sink.Initialize(&config));
  const std::u16string a(3000, u'a');
  const std::u16string b(3000, u'b');
  EXPECT_EQ(0, sink.Write(a.c_str(), 3000));
  EXPECT_EQ(0, sink.Write(b.c_str(), 3000));  // cut short
  // This failed write must not make the sink forget that the line before it is torn: the missing
  // line end is still owed when "after" is written.
  EXPECT_EQ(0, sink.Write(u"x", 1));          // nothing written
  std::filesystem::remove(Filler());
  EXPECT_EQ(0, sink.Write(u"after", 5));
  EXPECT_EQ(0, sink.Write(u"last", 4));
  const std::string bytes = LogBytes();
  // The a's and their line end take 3002 bytes, so about 1094 b's fit in the page. The bounds
  // accept any cut inside the line; at 6002 all 3000 b's would be there.
  const size_t torn = bytes.find_first_not_of('b', 3002);
  ASSERT_NE(std::string::npos, torn);
  EXPECT_GT(torn, 3002u);
  EXPECT_LT(torn, 6002u);
  EXPECT_EQ(std::string(3000, 'a') + "\r\n", bytes.substr(0, 3002));
  EXPECT_EQ("\r\nafter\r\nlast\r\n", bytes.substr(torn));
}

// A file that is emptied starts with its line, whatever the last write of the old one left.
TEST_F(SmallDiskLogTest, AnEmptiedFileStartsWithoutALineEnd) {
  // Past 20 MiB with the next line, with no room left for a page of it: a file with a hole.
  std::ofstream(sim::HostPath(kLogPath), std::ios::binary).put('x');
  // The sink counts 3000 units as 6000 bytes, so the b's bring its count to exactly 20 MiB and the
  // line after them goes past it. The hole takes no room on the small disk.
  std::filesystem::resize_file(sim::HostPath(kLogPath), 20 * 1048576 - 6000);
  std::filesystem::resize_file(Filler(), 14 * 4096);  // a page for the end of the file
  FileLogProver sink;
  ASSERT_EQ(0, sink.Initialize(&config));
  const std::u16string b(3000, u'b');
  EXPECT_EQ(0, sink.Write(b.c_str(), 3000));  // cut short at the end of its page
  const uint64_t size = std::filesystem::file_size(sim::HostPath(kLogPath));
  ASSERT_GT(size, 20u * 1048576 - 6000);
  ASSERT_LT(size, 20u * 1048576 - 6000 + 3002);
  EXPECT_EQ(0, sink.Write(u"first", 5));
  // The old content is gone, and the line end owed to the torn b's went with it instead of opening
  // the new file.
  EXPECT_EQ("first\r\n", LogBytes());
}

TEST_F(LogTest, AWriteThatWritesNothingAddsNoLineEnd) {
  config.Setup(kLogDetail, kProviderFile, u"QEN.log", u"QEN");
  FileLogProver sink;
  ASSERT_EQ(0, sink.Initialize(&config));
  EXPECT_EQ(0, sink.Write(u"a", 1));
  sim::FailNext(sim::Op::kWriteFile, platform::kErrorDiskFull);
  // The failing write sets its own error code, so finding 1234 afterwards shows that the sink puts
  // the caller's last error back.
  platform::SetLastError(1234);
  EXPECT_EQ(0, sink.Write(u"lost", 4));
  EXPECT_EQ(1234u, platform::GetLastError());
  EXPECT_EQ(0, sink.Write(u"c", 1));
  EXPECT_EQ("a\r\nc\r\n", LogBytes());
}

}  // namespace
