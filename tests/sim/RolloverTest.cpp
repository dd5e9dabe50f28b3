// The log file's rollover with the real archiver and with stand-ins for it: the thresholds,
// what the archive holds, every line's retry, the exit codes, the password setting and the
// current directory on every way out.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/Directories.h"
#include "common/log/CorvaleLog.h"
#include "common/log/FileLogProver.h"
#include "common/log/LogArchive.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/sim/Sim.h"
#include "tests/support/CurrentDirectoryWatch.h"
#include "tests/support/sim/HostPrograms.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

constexpr char16_t kPassword[] = u"k7m2p9q4x";
constexpr char kPasswordText[] = "k7m2p9q4x";
constexpr char16_t kCorvaleKey[] = u"Software\\Quillon\\Corvale";
constexpr char16_t kArchivePath[] = u"C:\\Windows\\System32\\config\\cvllog\\QEN.log.vrk";
constexpr uint32_t kMiB = 1048576;

class RolloverTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // The host executable's folder is one of the test's own, on a drive of its own.
    hostFolder = root + "/host";
    std::filesystem::create_directories(hostFolder + "/QEN Host");
    sim::MapDrive(u'H', hostFolder);
    sim::SetModuleFileName(u"H:\\QEN Host\\qenhost.exe");
    SetPassword(kPassword);
    config.Setup(kLogDetail, kProviderFile, u"QEN.log", u"QEN");
  }

  static void SetPassword(std::u16string_view password) {
    sim::SetRegistryString(kCorvaleKey, u"QenLogArchivePassword", password);
  }
  std::string ArchiverPath() const { return hostFolder + "/QEN Host/7z.exe"; }
  void InstallRealArchiver() {
    const std::string archiver = hostprograms::Archiver();
    ASSERT_FALSE(archiver.empty()) << "no 7z: scripts/setup installs p7zip-full";
    std::filesystem::create_symlink(archiver, ArchiverPath());
  }
  // A stand-in archiver that notes each run (its folder and arguments, separated by '|'), then
  // runs `then` and exits with exitCode.
  void InstallStandIn(int exitCode, const std::string& then = "") {
    WriteStandIn(ArchiverPath(), exitCode, then);
  }
  void WriteStandIn(const std::string& hostPath, int exitCode, const std::string& then = "") {
    std::filesystem::remove(hostPath);
    hostprograms::WriteScript(hostPath, "printf '%s|' \"$PWD\" \"$@\" >> '" + RunsPath() +
                                            "'\necho >> '" + RunsPath() + "'\n" + then + "\nexit " +
                                            std::to_string(exitCode));
  }
  std::string RunsPath() const { return hostFolder + "/runs"; }
  // Each run of the stand-in: its folder, then its arguments.
  std::vector<std::vector<std::string>> Runs() const {
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(RunsPath());
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      for (size_t start = 0, end; (end = line.find('|', start)) != std::string::npos;
           start = end + 1)
        fields.push_back(line.substr(start, end - start));
      runs.push_back(fields);
    }
    return runs;
  }

  // The log file as a log of `bytes` bytes: a first and a last line around zeros, so that it is
  // made and packed fast.
  static std::string OldLog(uint64_t bytes) {
    std::string log = kHead;
    log.resize(bytes - (sizeof(kTail) - 1), '\0');
    return log + kTail;
  }
  static void Presize(uint64_t bytes) {
    const std::string path = sim::HostPath(kLogPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << kHead;
    out.seekp(static_cast<std::streamoff>(bytes - (sizeof(kTail) - 1)));
    out << kTail;
  }
  static bool ArchiveExists() { return std::filesystem::exists(sim::HostPath(kArchivePath)); }
  static std::string Host(std::u16string_view windowsPath) { return sim::HostPath(windowsPath); }

  static constexpr char kHead[] = "first line of the old log\r\n";
  static constexpr char kTail[] = "last line of the old log\r\n";
  CommonConfig config;
  std::string hostFolder;
};

TEST_F(RolloverTest, PastEightMiBTheLogIsArchivedAndStartsAgainWithTheNextLine) {
  InstallRealArchiver();
  Presize(8 * kMiB - 8);
  FileLogProver sink;
  ASSERT_EQ(0, sink.Initialize(&config));
  EXPECT_EQ(0, sink.Write(u"a1", 2));
  EXPECT_EQ(0, sink.Write(u"a2", 2));  // a count of 8 MiB exactly is not past it
  EXPECT_FALSE(ArchiveExists());
  EXPECT_EQ(0, sink.Write(u"a3", 2));
  EXPECT_EQ("a3\r\n", LogBytes());
  EXPECT_EQ(0u, sink.BytesWritten());  // the first line of the new file is not counted

  const std::string archive = Host(kArchivePath);
  const std::string archiver = hostprograms::Archiver();
  EXPECT_EQ(0, hostprograms::Run({archiver, "t", std::string("-p") + kPasswordText, archive}));
  EXPECT_NE(0, hostprograms::Run({archiver, "t", "-pwrong1234", archive}));
  std::string unpacked;
  EXPECT_EQ(0, hostprograms::Run({archiver, "x", "-so", std::string("-p") + kPasswordText, archive},
                                 &unpacked));
  EXPECT_TRUE(unpacked == OldLog(8 * kMiB - 8) + "a1\r\na2\r\n") << unpacked.size() << " bytes";

  EXPECT_EQ(0, sink.Write(u"a4", 2));
  EXPECT_EQ("a3\r\na4\r\n", LogBytes());
  EXPECT_EQ(4u, sink.BytesWritten());
}

TEST_F(RolloverTest, TheThresholdsArePassedOnlyByMore) {
  InstallStandIn(0);
  struct Case {
    const char* name;
    uint64_t size;  // one line of one character follows: two more bytes
    bool archived;
    bool emptied;
  };
  const Case cases[] = {
      {"8,388,608 stays", 8 * kMiB - 2, false, false},
      {"8,388,609 archives", 8 * kMiB - 1, true, true},
      {"20,971,520 still archives", 20 * kMiB - 2, true, true},
      {"20,971,521 empties without the archiver", 20 * kMiB - 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(RunsPath());
    Presize(c.size);
    FileLogProver sink;
    ASSERT_EQ(0, sink.Initialize(&config));
    EXPECT_EQ(0, sink.Write(u"x", 1));
    EXPECT_EQ(c.archived ? 1u : 0u, Runs().size());
    EXPECT_EQ(c.emptied ? 0u : c.size + 2, sink.BytesWritten());
    const std::string log = LogBytes();
    EXPECT_TRUE(log == (c.emptied ? "x\r\n" : OldLog(c.size) + "x\r\n")) << log.size() << " bytes";
  }
}

TEST_F(RolloverTest, WithoutAnArchiverTheLogGrowsUntilItIsEmptiedPastTwentyMiB) {
  Presize(20 * kMiB - 10);
  FileLogProver sink;
  ASSERT_EQ(0, sink.Initialize(&config));
  EXPECT_EQ(0, sink.Write(u"a1", 2));
  EXPECT_EQ(0, sink.Write(u"a2", 2));
  EXPECT_EQ(20 * kMiB - 2, sink.BytesWritten());
  EXPECT_TRUE(LogBytes() == OldLog(20 * kMiB - 10) + "a1\r\na2\r\n");
  EXPECT_EQ(0, sink.Write(u"a3", 2));
  EXPECT_EQ("a3\r\n", LogBytes());
  EXPECT_EQ(0u, sink.BytesWritten());
  EXPECT_FALSE(ArchiveExists());
}

// A failed archive is tried again a minute after the try, by the tick count, not with each
// line; exit code 1 (warnings) counts as success, 2 does not.
TEST_F(RolloverTest, AFailedArchiveIsTriedAgainAMinuteLater) {
  struct Case {
    const char* name;
    uint32_t failedAt;  // the tick count of the failed try
    uint32_t later;     // how long after it the next line comes
    bool retried;
  };
  const Case cases[] = {
      {"a minute less a millisecond", sim::kStartTicks, 59999, false},
      {"a minute", sim::kStartTicks, 60000, true},
      {"a minute across the wrap of the tick count", 0xFFFFF000u, 60000, true},
      {"less across the wrap", 0xFFFFF000u, 59999, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(RunsPath());
    InstallStandIn(2);
    Presize(8 * kMiB);
    FileLogProver sink;
    ASSERT_EQ(0, sink.Initialize(&config));
    sim::SetTickCount(c.failedAt);
    EXPECT_EQ(0, sink.Write(u"b1", 2));
    EXPECT_EQ(1u, Runs().size());
    InstallStandIn(1);
    EXPECT_EQ(0, sink.Write(u"b2", 2));
    EXPECT_EQ(1u, Runs().size());
    sim::SetTickCount(c.failedAt + c.later);
    EXPECT_EQ(0, sink.Write(u"b3", 2));
    EXPECT_EQ(c.retried ? 2u : 1u, Runs().size());
    const std::string log = LogBytes();
    EXPECT_TRUE(log == (c.retried ? "b3\r\n" : OldLog(8 * kMiB) + "b1\r\nb2\r\nb3\r\n"))
        << log.size() << " bytes";
    EXPECT_EQ(c.retried ? 0u : 8 * kMiB + 12, sink.BytesWritten());
  }
}

// Emptied past 20 MiB after a failed try, the file is archived as soon as its next round passes
// 8 MiB: the minute counts within a round.
TEST_F(RolloverTest, TheNextRoundTriesAtOnce) {
  InstallStandIn(2);
  Presize(20 * kMiB - 10);
  FileLogProver sink;
  ASSERT_EQ(0, sink.Initialize(&config));
  EXPECT_EQ(0, sink.Write(u"a1", 2));
  EXPECT_EQ(0, sink.Write(u"a2", 2));
  EXPECT_EQ(0, sink.Write(u"a3", 2));
  EXPECT_EQ(0u, sink.BytesWritten());
  EXPECT_EQ(1u, Runs().size());
  const std::u16string line(8000, u'a');
  while (sink.BytesWritten() <= 8 * kMiB - 16000)
    ASSERT_EQ(0, sink.Write(line.c_str(), static_cast<int32_t>(line.size())));
  EXPECT_EQ(1u, Runs().size());
  EXPECT_EQ(0, sink.Write(line.c_str(), static_cast<int32_t>(line.size())));
  EXPECT_EQ(2u, Runs().size());
}

TEST_F(RolloverTest, ArchiveLogRestoresTheCurrentDirectoryOnEveryWayOut) {
  ASSERT_TRUE(platform::CreateDirectory(u"C:\\Work"));
  struct Case {
    const char* name;
    int exitCode;  // of the stand-in; -1: no archiver
    void (*arrange)();
    uint32_t result;
    size_t runs;
  };
  const Case cases[] = {
      {"archived", 0, [] {}, 0, 1},
      {"archived with warnings", 1, [] {}, 0, 1},
      {"failed", 2, [] {}, platform::kErrorExtendedError, 1},
      {"failed badly", 255, [] {}, platform::kErrorExtendedError, 1},
      {"no archiver", -1, [] {}, platform::kErrorFileNotFound, 0},
      {"not startable", 0, [] { sim::FailNext(sim::Op::kCreateProcess, 1816); }, 1816, 0},
      {"no password", 0, [] { sim::DeleteRegistryValue(kCorvaleKey, u"QenLogArchivePassword"); },
       platform::kErrorFileNotFound, 0},
      // Last: the archiver it did not wait for may note its run at any time.
      {"not waited for", 0, [] { sim::TimeOutNextWaits(1); }, platform::kErrorTimeout, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(RunsPath());
    std::filesystem::remove(ArchiverPath());
    if (c.exitCode >= 0) InstallStandIn(c.exitCode);
    SetPassword(kPassword);
    c.arrange();
    ASSERT_TRUE(platform::SetCurrentDirectory(u"C:\\Work"));
    EXPECT_EQ(c.result, ArchiveLog(kLogPath));
    EXPECT_EQ(u"C:\\Work", GetCurrentDir());
    const auto runs = Runs();
    // A wait that ends early leaves the archiver running: its note may come later.
    if (c.result != platform::kErrorTimeout) {
      ASSERT_EQ(c.runs, runs.size());
    }
    if (!runs.empty()) {
      EXPECT_EQ(Host(u"C:\\Windows\\System32\\config\\cvllog"), runs[0][0]);
    }
  }
}

// The archiver's current directory is the log's folder; the host's stays what it was all the
// while, as a host thread that opens a relative path meanwhile sees it.
TEST_F(RolloverTest, TheHostsCurrentDirectoryStaysWhileTheArchiverRuns) {
  ASSERT_TRUE(platform::CreateDirectory(u"C:\\Work"));
  ASSERT_TRUE(platform::SetCurrentDirectory(u"C:\\Work"));
  // The stand-in waits until the poller has looked while it runs.
  const std::string go = hostFolder + "/go";
  InstallStandIn(
      0, "i=0; while [ ! -e '" + go + "' ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done");
  CurrentDirectoryWatch watch([&] { return std::filesystem::exists(RunsPath()); },
                              [&] { std::ofstream(go).put('x'); });
  const uint32_t result = ArchiveLog(kLogPath);
  watch.Stop();
  EXPECT_EQ(0u, result);
  EXPECT_TRUE(watch.SeenWhileRunning());
  EXPECT_EQ(std::set<std::u16string>{u"C:\\Work"}, watch.Seen());
  const auto runs = Runs();
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(Host(u"C:\\Windows\\System32\\config\\cvllog"), runs[0][0]);
}

// An archiver that does not end is waited for a bounded time, then ended: the archive failed, the
// line goes to the log as it is, and the next try is a minute later.
TEST_F(RolloverTest, AHungArchiverIsEndedAndTheArchiveFails) {
  InstallStandIn(0);
  ASSERT_EQ(0u, ArchiveLog(kLogPath));
  const std::vector<uint32_t> waits = sim::ProcessWaitTimeouts();
  ASSERT_EQ(1u, waits.size());
  EXPECT_LE(waits[0], 2u * 60 * 1000);  // a minute or two at most

  const std::string marker = "600." + std::to_string(::getpid());
  InstallStandIn(0, "exec sleep " + marker);
  std::filesystem::remove(RunsPath());
  Presize(8 * kMiB);
  FileLogProver sink;
  ASSERT_EQ(0, sink.Initialize(&config));
  sim::TimeOutNextWaits(1);
  EXPECT_EQ(0, sink.Write(u"h1", 2));
  EXPECT_FALSE(hostprograms::AnyProcessNamed(ArchiverPath()));
  EXPECT_FALSE(hostprograms::AnyProcessNamed("sleep " + marker));
  EXPECT_EQ(8 * kMiB + 4, sink.BytesWritten());
  EXPECT_TRUE(LogBytes() == OldLog(8 * kMiB) + "h1\r\n");
  EXPECT_EQ(0, sink.Write(u"h2", 2));
  EXPECT_EQ(8 * kMiB + 8, sink.BytesWritten());
  EXPECT_LE(Runs().size(), 1u);  // the stand-in may have been ended before it noted its run
}

// What the archiving refuses runs nothing: a path that names no file, an unknown host folder (a
// bare "7z.exe" would be looked for in the current directory and along the search path), or a
// pause of the library's loading.
TEST_F(RolloverTest, ArchiveLogRefusesAndRunsNothing) {
  InstallStandIn(0);
  ASSERT_TRUE(platform::CreateDirectory(u"C:\\Work"));
  ASSERT_TRUE(platform::SetCurrentDirectory(u"C:\\Work"));
  WriteStandIn(Host(u"C:\\Work\\7z.exe"), 0);
  const std::u16string cut = u"H:\\" + std::u16string(250, u'h') + u"\\qenhost.exe";
  struct Case {
    const char* name;
    const char16_t* path;
    std::function<void()> arrange;
    uint32_t result;
  };
  const Case cases[] = {
      {"null", nullptr, [] {}, platform::kErrorInvalidParameter},
      {"empty", u"", [] {}, platform::kErrorInvalidParameter},
      {"a quote", u"C:\\Windows\\System32\\config\\cvllog\\QEN\".log", [] {},
       platform::kErrorInvalidParameter},
      {"a folder", u"C:\\Windows\\System32\\config\\cvllog\\", [] {},
       platform::kErrorInvalidParameter},
      {"a folder by a slash", u"C:\\Windows\\System32\\config\\cvllog/", [] {},
       platform::kErrorInvalidParameter},
      {"no host name", kLogPath, [] { sim::SetModuleFileName(u""); }, platform::kErrorFileNotFound},
      {"a host name without a folder", kLogPath, [] { sim::SetModuleFileName(u"qenhost.exe"); },
       platform::kErrorFileNotFound},
      {"a host name cut at 260", kLogPath, [&] { sim::SetModuleFileName(cut); },
       platform::kErrorFileNotFound},
      {"no module file name", kLogPath,
       [] { sim::FailNext(sim::Op::kGetModuleFileName, platform::kErrorAccessDenied); },
       platform::kErrorFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SetModuleFileName(u"H:\\QEN Host\\qenhost.exe");
    c.arrange();
    EXPECT_EQ(c.result, ArchiveLog(c.path));
    EXPECT_TRUE(Runs().empty());
  }
  sim::SetModuleFileName(u"H:\\QEN Host\\qenhost.exe");
  {
    ArchiverPause pause;
    EXPECT_EQ(platform::kErrorPossibleDeadlock, ArchiveLog(kLogPath));
  }
  EXPECT_TRUE(Runs().empty());
  EXPECT_EQ(0u, ArchiveLog(kLogPath));
  EXPECT_EQ(1u, Runs().size());
}

TEST_F(RolloverTest, TheArchiverGetsItsArguments) {
  InstallStandIn(0);
  ASSERT_TRUE(platform::CreateDirectory(u"C:\\Log Files"));
  for (const std::u16string& log :
       {std::u16string(kLogPath), std::u16string(u"C:\\Log Files\\QEN.log")}) {
    SCOPED_TRACE(sim::HostPath(log));
    std::filesystem::remove(RunsPath());
    ASSERT_EQ(0u, ArchiveLog(log.c_str()));
    const auto runs = Runs();
    ASSERT_EQ(1u, runs.size());
    const std::vector<std::string> expected{Host(log.substr(0, log.rfind(u'\\'))),
                                            "a",
                                            Host(log + u".vrk"),
                                            "-r",
                                            "-aoa",
                                            std::string("-p") + kPasswordText,
                                            "-m0=LZMA",
                                            "-mx9",
                                            Host(log)};
    EXPECT_EQ(expected, runs[0]);
  }
}

// "\"H:\QEN Host\7z.exe\" a P.vrk -r -aoa -pW -m0=LZMA -mx9 \"P\"" has 2 * |P| + |W| + 55
// characters: with a path of 991 the line is 2047 long for a password of 10, 2048 for one of 11.
TEST_F(RolloverTest, TheCommandLineMustFitIn2048Characters) {
  InstallStandIn(0);
  std::u16string log = u"C:\\Temp\\";
  for (int i = 0; i < 4; ++i) log += std::u16string(243, u'd') + u"\\";
  log += u"QEN.log";
  ASSERT_EQ(991u, log.size());
  SetPassword(u"k7m2p9q4x0");
  EXPECT_EQ(0u, ArchiveLog(log.c_str()));
  EXPECT_EQ(1u, Runs().size());
  SetPassword(u"k7m2p9q4x01");
  EXPECT_EQ(platform::kErrorInvalidParameter, ArchiveLog(log.c_str()));
  EXPECT_EQ(1u, Runs().size());
}

TEST_F(RolloverTest, OnlyAUsablePasswordIsPassedOn) {
  InstallStandIn(0);
  struct Case {
    const char* name;
    std::u16string password;
    uint32_t result;
  };
  const Case cases[] = {
      {"nine letters and digits", kPassword, 0},
      {"127 characters", std::u16string(127, u'k'), 0},
      {"128 characters", std::u16string(128, u'k'), platform::kErrorMoreData},
      {"empty", u"", platform::kErrorInvalidData},
      {"a blank", u"k7m2 p9q4x", platform::kErrorInvalidData},
      {"a quote", u"k7m2\"p9q4x", platform::kErrorInvalidData},
      {"a tab", u"k7m2\tp9q4x", platform::kErrorInvalidData},
      {"beyond ASCII", u"k7m2p9q4\u00E4", platform::kErrorInvalidData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(RunsPath());
    SetPassword(c.password);
    EXPECT_EQ(c.result, ArchiveLog(kLogPath));
    const auto runs = Runs();
    ASSERT_EQ(c.result == 0 ? 1u : 0u, runs.size());
    if (!runs.empty()) {
      EXPECT_EQ("-p" + std::string(c.password.begin(), c.password.end()), runs[0][5]);
    }
  }
}

// Without a usable password nothing is archived, and no line closes the file for it. The password
// is read at each try, so one set after the count passed 8 MiB is used at the next try, a minute
// later. The log says once a load that it is missing, never what it is.
TEST_F(RolloverTest, APasswordSetAfterTheCountPassedEightMiBIsUsedAtTheNextTry) {
  InstallStandIn(0);
  SetPassword(u"no blanks");
  Presize(8 * kMiB);
  CommonLog log{&config};
  SetupLogging(log);
  sim::FailAlways(sim::Op::kCreateFile, platform::kErrorAccessDenied);
  log.Print(kLogInfo, u"Caller.cpp", u"Caller", 1, u"c1");  // still the open file
  sim::ClearFaults();
  SetPassword(kPassword);
  log.Print(kLogInfo, u"Caller.cpp", u"Caller", 2, u"c2");
  EXPECT_TRUE(Runs().empty());
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(5u, lines.size());
  EXPECT_TRUE(lines[2].ends_with("\t[I] Caller.cpp:1(Caller){" +
                                 std::to_string(platform::GetCurrentThreadId()) + "}:\tc1"))
      << lines[2];
  EXPECT_TRUE(std::regex_match(
      lines[3], std::regex("[0-9]{4}-[0-9:]{8}\t\\[E\\] CorvaleLog\\.cpp:[0-9]+\\(corvalelib::Log::"
                           "NoteMissingArchivePassword\\)\\{[0-9]+\\}:\tNo usable "
                           "QenLogArchivePassword is set, the log will be emptied, not archived!")))
      << lines[3];
  EXPECT_TRUE(lines[4].ends_with("c2")) << lines[4];

  sim::SetTickCount(sim::kStartTicks + FileLogProver::kArchiveRetryMs);
  log.Print(kLogInfo, u"Caller.cpp", u"Caller", 3, u"c3");
  ASSERT_EQ(1u, Runs().size());
  EXPECT_EQ("-p" + std::string(kPasswordText), Runs()[0][5]);
  lines = LogLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(lines[0].ends_with("c3"));

  // The next round without a password: it grows past 20 MiB and is emptied, with no archiver
  // run and no second notice.
  sim::DeleteRegistryValue(kCorvaleKey, u"QenLogArchivePassword");
  // A line counts about 16,100 bytes: 600 pass 8 MiB, 1,400 pass 20 MiB.
  const std::u16string line(8000, u'c');
  for (int i = 0; i < 600; ++i)
    log.Print(kLogInfo, u"Caller.cpp", u"Caller", 4, u"%s", line.c_str());
  EXPECT_GT(LogBytes().size(), 4 * kMiB);
  EXPECT_FALSE(LogHas("QenLogArchivePassword"));
  for (int i = 600; i < 1400; ++i)
    log.Print(kLogInfo, u"Caller.cpp", u"Caller", 4, u"%s", line.c_str());
  EXPECT_LT(LogBytes().size(), 2 * kMiB);
  EXPECT_EQ(1u, Runs().size());
  EXPECT_FALSE(LogHas("no blanks"));
}

TEST_F(RolloverTest, TheCallersLastErrorSurvivesTheRollover) {
  InstallStandIn(0);
  Presize(8 * kMiB);
  FileLogProver sink;
  ASSERT_EQ(0, sink.Initialize(&config));
  platform::SetLastError(1234);
  EXPECT_EQ(0, sink.Write(u"d1", 2));
  EXPECT_EQ(1u, Runs().size());
  EXPECT_EQ(1234u, platform::GetLastError());
}

class RolloverImageTest : public RolloverTest {
 protected:
  void TearDown() override {
    LibraryImage::Unload();
    RolloverTest::TearDown();
  }
};

// The sink rolls a file that is past 8 MiB over with its first line. The library image writes its
// start line while it loads, under the loader lock, where nothing may be started: the first line
// after the load rolls over instead.
TEST_F(RolloverImageTest, AFileAlreadyPastEightMiBRollsOverWithTheFirstLineThatMayArchive) {
  InstallStandIn(0);
  Presize(9 * kMiB);
  {
    FileLogProver sink;
    ASSERT_EQ(0, sink.Initialize(&config));
    EXPECT_EQ(9 * kMiB, sink.BytesWritten());
    EXPECT_EQ(0, sink.Write(u"first", 5));
    EXPECT_EQ(1u, Runs().size());
    EXPECT_EQ("first\r\n", LogBytes());
  }
  std::filesystem::remove(RunsPath());
  Presize(9 * kMiB);
  ASSERT_TRUE(LibraryImage::Load());
  EXPECT_TRUE(Runs().empty());
  ASSERT_GT(LogBytes().size(), 9 * kMiB);
  EXPECT_NE(std::string::npos, LogBytes().find("QenMod Started!", 9 * kMiB));
  CVL_LOG(kLogInfo, u"the first line after the load");
  EXPECT_EQ(1u, Runs().size());
  ASSERT_EQ(1u, LogLines().size());
  EXPECT_TRUE(LogHas("the first line after the load"));
  LibraryImage::Unload();
  EXPECT_EQ(1u, Runs().size());
  EXPECT_TRUE(LogHas("QenMod Stopped!"));
  EXPECT_FALSE(LogHas(kPasswordText));
}

}  // namespace
