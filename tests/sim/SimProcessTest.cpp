// The simulated Windows' processes, which are host programs: how a Windows command line reaches
// a host program's arguments, where it runs, and how a wait for it keeps to the virtual clock.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Handle.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/HostPrograms.h"
#include "tests/support/sim/SimFixture.h"

namespace {

class SimProcessTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    record = root + "/record";
    // Each argument in brackets on a line of its own, then the folder it ran in.
    hostprograms::WriteScript(sim::HostPath(kProgram),
                              "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + record +
                                  "'\nprintf '%s\\n' \"$PWD\" >> '" + record + "'");
  }
  bool Run(std::u16string commandLine) {
    platform::UniqueProcess process;
    platform::UniqueThread thread;
    if (!platform::CreateProcess(commandLine.data(), nullptr, process.put(), thread.put()))
      return false;
    return platform::WaitForSingleObject(process.get(), platform::kInfinite) ==
           platform::kWaitObject0;
  }
  std::vector<std::string> Recorded() const {
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static constexpr char16_t kProgram[] = u"C:\\Tools\\Args.exe";
  std::string record;
};

TEST_F(SimProcessTest, ArgumentsAreSplitAsTheWindowsRuntimeSplitsThem) {
  const std::string temp = sim::HostPath(u"C:\\Temp");  // the fixture's empty folder
  struct Case {
    std::u16string arguments;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {u"a b\tc", {"[a]", "[b]", "[c]"}},
      {u"\"a b\" c", {"[a b]", "[c]"}},
      {u"a\\\"b", {"[a\"b]"}},
      {u"\"a\\\\\" b", {"[a\\]", "[b]"}},
      {u"a\\\\b c\\", {"[a\\\\b]", "[c\\]"}},
      {u"\"a\"\"b\"", {"[a\"b]"}},
      {u"\"\" x", {"[]", "[x]"}},
      {u"   ", {}},
      // Full Windows paths become host paths; anything else stays as written.
      {u"C:\\Temp\\x.txt \"C:\\Temp\\a b\" -pC:\\x Temp\\x",
       {"[" + temp + "/x.txt]", "[" + temp + "/a b]", "[-pC:\\x]", "[Temp\\x]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arguments.begin(), c.arguments.end()));
    std::u16string line(kProgram);
    line.insert(0, 1, u'"').append(u"\" ").append(c.arguments);
    ASSERT_TRUE(Run(line));
    std::vector<std::string> lines = Recorded();
    ASSERT_FALSE(lines.empty());
    lines.pop_back();
    EXPECT_EQ(c.expected, lines);
  }
}

TEST_F(SimProcessTest, TheProgramRunsInTheCurrentDirectory) {
  ASSERT_TRUE(platform::CreateDirectory(u"C:\\Work Folder"));
  ASSERT_TRUE(platform::SetCurrentDirectory(u"c:\\work folder"));
  ASSERT_TRUE(Run(u"C:\\Tools\\Args.exe"));
  EXPECT_EQ(std::vector<std::string>{sim::HostPath(u"C:\\Work Folder")}, Recorded());
}

// The clock stands still while the host waits for a program, however long it takes; only a wait
// that times out moves it.
TEST_F(SimProcessTest, AWaitWithATimeOutWaitsInRealTime) {
  sim::MapDrive(u'Z', "/");
  std::u16string line = u"\"Z:\\bin\\sh\" -c \"sleep 0.3; exit 4\"";
  platform::UniqueProcess process;
  platform::UniqueThread thread;
  ASSERT_TRUE(platform::CreateProcess(line.data(), nullptr, process.put(), thread.put()));
  const uint32_t ticks = platform::GetTickCount();
  EXPECT_EQ(platform::kWaitTimeout, platform::WaitForSingleObject(process.get(), 10));
  EXPECT_EQ(ticks + 10, platform::GetTickCount());
  EXPECT_EQ(platform::kWaitObject0, platform::WaitForSingleObject(process.get(), 60000));
  EXPECT_EQ(ticks + 10, platform::GetTickCount());
  uint32_t exitCode = 0;
  ASSERT_TRUE(platform::GetExitCodeProcess(process.get(), &exitCode));
  EXPECT_EQ(4u, exitCode);
}

// As Windows documents it (Wine differs, see the contract): a program that has ended cannot be
// terminated, and keeps its exit code.
TEST_F(SimProcessTest, AProgramThatHasEndedIsNotTerminated) {
  sim::MapDrive(u'Z', "/");
  std::u16string line = u"\"Z:\\bin\\sh\" -c \"exit 4\"";
  platform::UniqueProcess process;
  platform::UniqueThread thread;
  ASSERT_TRUE(platform::CreateProcess(line.data(), nullptr, process.put(), thread.put()));
  EXPECT_EQ(platform::kWaitObject0, platform::WaitForSingleObject(process.get(), 60000));
  platform::SetLastError(0);
  EXPECT_FALSE(platform::TerminateProcess(process.get(), 5));
  EXPECT_EQ(platform::kErrorAccessDenied, platform::GetLastError());
  uint32_t exitCode = 0;
  ASSERT_TRUE(platform::GetExitCodeProcess(process.get(), &exitCode));
  EXPECT_EQ(4u, exitCode);
}

}  // namespace
