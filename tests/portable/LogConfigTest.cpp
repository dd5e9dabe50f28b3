/*
 * Tests a log configuration that loads one section of an INI file into a key map and loads it
 * again when the file's last-write time changes. Some tests poll by hand through CheckConfig on an
 * object of their own. The others start the watcher thread of the loaded image's configuration and
 * judge its stop, its output and its place in the unload order by the lines it logs. Write times
 * are set explicitly, so a reload does not depend on how fast a test runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/log/CorvaleLog.h"
#include "common/log/LogConfig.h"
#include "platform/Thread.h"
#include "tests/support/CoreTest.h"

using namespace corvalelib;

namespace {

constexpr char16_t kConfigFile[] = u"c:\\config.ini";
// 2024-01-01 00:00:00 UTC as a FILETIME, and a second of it.
constexpr uint64_t kNewYear = 133485408000000000ull;
constexpr uint64_t kSecond = 10000000ull;

// The configuration file is the machine's own "c:\config.ini": on Windows whatever was there
// before the test is put back after it.
class LogConfigTest : public CoreImageTest {
 protected:
  // The old file is read before it is removed, and each test then starts without one. The
  // error_code overloads keep a missing file from throwing.
  void SetUp() override {
    CoreImageTest::SetUp();
    std::error_code ignored;
    if (std::filesystem::exists(coretest::HostPath(kConfigFile), ignored))
      saved = ReadBytes(kConfigFile);
    std::filesystem::remove(coretest::HostPath(kConfigFile), ignored);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(coretest::HostPath(kConfigFile), ignored);
    // Empty when there was no file before the test, and then none is created.
    if (saved) WriteBytes(kConfigFile, *saved);
    CoreImageTest::TearDown();
  }

  // Writes the file with its last-write time at the given second of the year.
  static void WriteConfig(std::string_view text, uint64_t second) {
    WriteBytes(kConfigFile, text);
    // Must follow the write, which itself moves the time to the present.
    coretest::SetLastWriteTime(kConfigFile, kNewYear + second * kSecond);
  }
  static std::optional<std::u16string> Value(LogConfig& config, const char16_t* key) {
    std::u16string value;
    // A missing key gives nullopt, which keeps it apart from a key present with an empty value.
    if (config.GetValue(key, &value) != 0) return std::nullopt;
    return value;
  }
  // Waits, in real time, until the condition holds.
  static bool Eventually(const std::function<bool()>& condition) {
    // Gives up after 20000 pauses of a millisecond, at least 20 seconds. The condition is asked
    // once more for the result, so it must stay true once it is.
    for (int i = 0; i < 20000 && !condition(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
  }

  std::optional<std::string> saved;
};

// A configuration of its own, set up as the module sets up its own.
class PolledConfigTest : public LogConfigTest {
 protected:
  void SetUp() override {
    LogConfigTest::SetUp();
    // A fatal failure here keeps the test body from running on a configuration that was not set
    // up.
    ASSERT_EQ(0, config.Setup(kLogDetail, kProviderFile, u"QEN.log", u"QEN"));
  }
  // The tests of this fixture do not start its thread. They call CheckConfig on their own, so each
  // poll happens at a known point.
  CommonConfig config;
};

TEST_F(PolledConfigTest, ThePollLoadsTheSectionUnderFoldedKeyNames) {
  // The section is written in lower case though Setup was given "QEN", so its name matches in
  // either case. The other section comes first with the same key, and its value must not be taken.
  WriteConfig(
      "[other]\r\nwnd=Not this one\r\n"
      "[qen]\r\nWND=QEN Viewer\r\nMixedCase=Some Value\r\nEmpty=\r\n",
      1);
  EXPECT_EQ(1, config.CheckConfig());
  struct Case {
    const char16_t* key;
    std::optional<std::u16string> value;
  };
  // Folding happens on loading, not on lookup: "WND" in the file is found as "wnd", while asking
  // for "WND" finds nothing.
  const Case cases[] = {
      {u"wnd", u"QEN Viewer"}, {u"mixedcase", u"Some Value"}, {u"empty", u""},
      {u"WND", std::nullopt},  {u"MixedCase", std::nullopt},  {u"other", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
    EXPECT_EQ(c.value, Value(config, c.key));
  }
}

TEST_F(PolledConfigTest, OnlyANewLastWriteTimeReloads) {
  const std::u16string kMarker = u"marker";
  struct Step {
    const char* name;
    std::function<void()> change;
    int32_t polled;  // CheckConfig's result
    std::optional<std::u16string> wnd;
    bool markerKept;  // a value the test put into the map stays
  };
  // The steps build on each other: each starts from the file and the map the last one left. A
  // deleted file keeps the old values and polls as 0, whereas a file without the section polls as
  // 1 and empties the map. The 10000 added in one step is a millisecond in units of 100 ns.
  const Step steps[] = {
      {"the first poll loads", [] { WriteConfig("[QEN]\r\nwnd=First\r\n", 1); }, 1, u"First",
       false},
      {"unchanged", [] {}, 0, u"First", true},
      {"the same bytes with the same time", [] { WriteConfig("[QEN]\r\nwnd=First\r\n", 1); }, 0,
       u"First", true},
      {"touched", [] { coretest::SetLastWriteTime(kConfigFile, kNewYear + 2 * kSecond); }, 1,
       u"First", false},
      {"deleted", [] { std::filesystem::remove(coretest::HostPath(kConfigFile)); }, 0, u"First",
       true},
      {"recreated", [] { WriteConfig("[QEN]\r\nwnd=Second\r\n", 3); }, 1, u"Second", false},
      {"a millisecond later",
       [] { coretest::SetLastWriteTime(kConfigFile, kNewYear + 3 * kSecond + 10000); }, 1,
       u"Second", false},
      {"without the section", [] { WriteConfig("[other]\r\nwnd=Other\r\n", 4); }, 1, std::nullopt,
       false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // A reload replaces the whole map, so a lost marker proves one even where wnd reads the same
    // as before, as in the "touched" step.
    config.SetValue(kMarker, u"set by the test");
    step.change();
    EXPECT_EQ(step.polled, config.CheckConfig());
    EXPECT_EQ(step.wnd, Value(config, u"wnd"));
    EXPECT_EQ(step.markerKept, Value(config, kMarker.c_str()).has_value());
  }
}

TEST_F(LogConfigTest, AStopBeforeTheFirstPollEndsTheWatcherWithoutReadingTheFile) {
  WriteConfig("[QEN]\r\nwnd=QEN Viewer\r\n", 1);
  LogConfig& config = Image().Config();
  // Start must not clear a stop asked for earlier, or the thread would go on to poll and load wnd.
  config.Stop();
  ASSERT_TRUE(config.Start());
  const uint32_t id = config.ThreadId();
  ASSERT_EQ(platform::kWaitObject0,
            platform::WaitForSingleObject(config.Handle(), platform::kInfinite));
  // The wait above saw the thread end, so a join that allows no time must succeed.
  EXPECT_TRUE(config.Join(0));
  EXPECT_EQ(std::nullopt, Value(config, u"wnd"));
  const std::regex exitLine(
      "[0-9]{4}-[0-9:]{8}\t\\[D\\] CorvaleLog\\.cpp:[0-9]+\\(corvalelib::"
      "LogConfig::ThreadStart\\)\\{" +
      std::to_string(id) + "\\}:\tLogConfig thread is exit now!");
  const std::vector<std::string> lines = LogLines();
  // Fatal, because back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(lines.back(), exitLine)) << lines.back();
}

// The text of each WM_COPYDATA: UTF-16 without a terminator, ASCII here.
std::vector<std::string> Lines(const std::vector<std::string>& received) {
  std::vector<std::string> lines;
  for (const std::string& bytes : received) {
    std::string line;
    // Units come low byte first: the bytes 0x51 0x00 give 'Q'. The cast drops the high byte, and
    // an odd byte at the end is skipped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      line += static_cast<char>(static_cast<unsigned char>(bytes[i]) | (bytes[i + 1] << 8));
    lines.push_back(line);
  }
  return lines;
}

TEST_F(LogConfigTest, TheRunningWatcherGivesTheWindowSinkItsViewer) {
  // The thread id sets this window's title apart from a viewer that another running process may
  // have open.
  const std::string title = "QEN Viewer " + std::to_string(platform::GetCurrentThreadId());
  ViewerWindow viewer(std::u16string(title.begin(), title.end()));
  WriteConfig("[QEN]\r\nWnd=" + title + "\r\n", 1);
  LogConfig& config = Image().Config();
  ASSERT_EQ(0, config.Setup(kLogDetail, kProviderWindow, u"QEN.log", u"QEN"));
  ASSERT_TRUE(config.Start());
  // The window's title reaches the sink through the file, so nothing is printed until the watcher
  // has loaded it.
  ASSERT_TRUE(Eventually([&] { return Value(config, u"wnd").has_value(); }));
  ModuleLog()->Print(kLogInfo, u"Viewer.cpp", u"Viewer::Show", 7, u"to the viewer %u", 42u);
  // A stop ends the watcher's pause: it is not terminated, and logs its exit line.
  config.Stop();
  EXPECT_TRUE(config.Join(LogConfig::kStopJoinMs));
  const std::vector<std::string> lines = Lines(viewer.Received());
  // Exactly the printed line and then the watcher's exit line, which shows that the sink still
  // works while the thread ends.
  ASSERT_EQ(2u, lines.size());
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(".*\t\\[I\\] Viewer\\.cpp:7\\(Viewer::Show\\)"
                                                    "\\{[0-9]+\\}:\tto the viewer 42")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(".*\t\\[D\\] CorvaleLog\\.cpp:[0-9]+\\("
                                                    "corvalelib::LogConfig::ThreadStart\\).*"
                                                    ":\tLogConfig thread is exit now!")))
      << lines[1];
}

TEST_F(LogConfigTest, UnloadEndsTheWatcherBeforeTheLog) {
  WriteConfig("[QEN]\r\nwnd=QEN Viewer\r\n", 1);
  LogConfig& config = Image().Config();
  ASSERT_TRUE(config.Start());
  // Makes sure the watcher has polled, so that the unload has to end a thread that is really at
  // work.
  ASSERT_TRUE(Eventually([&] { return Value(config, u"wnd").has_value(); }));
  LibraryImage::Unload();
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  // The exit line comes last, after the module's own stop line, so the log must stay open until
  // the watcher has ended.
  EXPECT_NE(std::string::npos, lines[lines.size() - 2].find("QenMod Stopped!"));
  EXPECT_NE(std::string::npos, lines.back().find("LogConfig thread is exit now!")) << LogBytes();
}

}  // namespace
