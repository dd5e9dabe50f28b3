// ArchiveLog and the rollover through the real CreateProcessW, with the tests' stand-in archiver
// (ArchiverStub.cpp) as "7z.exe" beside the test program: the exact command line, the hidden
// window and console, the folder it runs in while the host's stays, a hung archiver, and what its
// exit code makes of the log.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/Directories.h"
#include "common/ProcessRunner.h"
#include "common/log/CorvaleLog.h"
#include "common/log/FileLogProver.h"
#include "common/log/LogArchive.h"
#include "tests/support/CoreTest.h"
#include "tests/support/CurrentDirectoryWatch.h"
#include "tests/support/win32/Windows.h"

using namespace corvalelib;

namespace {

// Starts a recording child process through ArchiveLog, FileLogProver or RunProcess, then compares
// what the child noted about itself with what was expected. The fixture steers the child through
// environment variables, which it inherits, and the child answers through the record file. The
// variables must therefore be set before the call under test, and Record() works once per run,
// because reading deletes the file. Checks of the host's current directory compare it with the
// value saved in SetUp.
constexpr wchar_t kCorvaleKey[] = L"Software\\Quillon\\Corvale";
constexpr wchar_t kPasswordValue[] = L"QenLogArchivePassword";
// The expected command line in the first test spells this value out after -p, so the two must
// change together.
constexpr wchar_t kPassword[] = L"k7m2p9q4x";

class ArchiveLogWin32Test : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The size is in bytes and takes in the terminating null: 9 characters and the null make 20
    // bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, kCorvaleKey, kPasswordValue,
                                             REG_SZ, kPassword, sizeof(kPassword)));
    record = PathOf(u"record.txt");
    SetEnvironmentVariableW(L"QEN_STUB_RECORD", testwin::W(record.c_str()));
    before = GetCurrentDir();
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"QEN_STUB_RECORD", nullptr);
    SetEnvironmentVariableW(L"QEN_STUB_EXIT", nullptr);
    SetEnvironmentVariableW(L"QEN_STUB_WAIT_FOR", nullptr);
    SetEnvironmentVariableW(L"QEN_STUB_SLEEP_MS", nullptr);
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kCorvaleKey, kPasswordValue);
    CoreTest::TearDown();
  }
  static void SetExitCode(uint32_t code) {
    SetEnvironmentVariableW(L"QEN_STUB_EXIT", std::to_wstring(code).c_str());
  }
  // What the stand-in noted of its last run, a line each; empty when it did not run.
  std::vector<std::u16string> Record() const {
    const std::string bytes = ReadBytes(record);
    // The file holds UTF-16, so the byte count is halved. The last line ends in a newline too, so
    // the loop leaves none out.
    const std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    std::vector<std::u16string> lines;
    for (size_t start = 0, end; (end = text.find(u'\n', start)) != std::u16string::npos;
         start = end + 1)
      lines.push_back(text.substr(start, end - start));
    // Deleted so that a later run that never starts gives an empty list and not the lines of this
    // one.
    std::filesystem::remove(coretest::HostPath(record));
    return lines;
  }
  static std::u16string ModuleFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string folder(reinterpret_cast<const char16_t*>(path), n);
    // Keeps the trailing backslash, so callers append the file name directly.
    return folder.substr(0, folder.rfind(u'\\') + 1);
  }

  std::u16string record;
  std::u16string before;
};

TEST_F(ArchiveLogWin32Test, TheArchiverGetsItsCommandLineHiddenInTheLogsFolder) {
  for (const std::u16string sub : {u"Logs", u"Log Files"}) {
    SCOPED_TRACE(std::string(sub.begin(), sub.end()));
    const std::u16string log = PathOf(sub + u"\\QEN.log");
    WriteBytes(log, "old log\r\n");
    const std::u16string archive = log + u".vrk";
    // The archive path is expected in quotes only when it has a space, the log path in both cases.
    // The check looks at sub alone, so it relies on PathOf's root having no space.
    const std::u16string archiveToken =
        sub.find(u' ') == std::u16string::npos ? archive : u"\"" + archive + u"\"";
    ASSERT_EQ(0u, ArchiveLog(log.c_str()));
    // STARTF_USESHOWWINDOW, SW_HIDE, and a console of its own (CREATE_NO_WINDOW): the host's
    // would list the host too.
    const std::vector<std::u16string> expected{
        u"\"" + ModuleFolder() + u"7z.exe\" a " + archiveToken +
            u" -r -aoa -pk7m2p9q4x -m0=LZMA -mx9 \"" + log + u"\"",
        PathOf(sub), u"1", u"0", std::u16string(u"1")};
    std::vector<std::u16string> run = Record();
    ASSERT_EQ(6u, run.size());
    run.pop_back();  // its process id
    EXPECT_EQ(expected, run);
    EXPECT_EQ(before, GetCurrentDir());
  }
}

TEST_F(ArchiveLogWin32Test, ExitCodesAboveOneFail) {
  const std::u16string log = PathOf(u"QEN.log");
  WriteBytes(log, "old log\r\n");
  struct Case {
    uint32_t exitCode;
    uint32_t result;
  };
  // 0 and 1 both count as success; the higher codes give the same 1208, so the caller can't tell 2
  // from 255.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 1208}, {7, 1208}, {255, 1208}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exitCode);
    SetExitCode(c.exitCode);
    EXPECT_EQ(c.result, ArchiveLog(log.c_str()));
    EXPECT_EQ(6u, Record().size());
    EXPECT_EQ(before, GetCurrentDir());
  }
}

TEST_F(ArchiveLogWin32Test, TheFileSinkRollsOverThroughTheArchiver) {
  struct Case {
    uint32_t exitCode;
    bool emptied;
  };
  for (const Case c : {Case{0, true}, Case{2, false}}) {
    SCOPED_TRACE(c.exitCode);
    SetExitCode(c.exitCode);
    CommonConfig config;
    config.Setup(kLogDetail, kProviderFile, u"QEN.log", u"QEN");
    WriteBytes(LogPath(), "old log\r\n");
    // Grows the 9 bytes to 8388607, one short of 8 MiB, so a single character is enough to set off
    // the rollover.
    std::filesystem::resize_file(coretest::HostPath(LogPath()), 8388607);
    {
      FileLogProver sink;
      ASSERT_EQ(0, sink.Initialize(&config));
      EXPECT_EQ(0, sink.Write(u"x", 1));
      // The counter is not the file size: when the log is kept, it goes from 8388607 to 8388609,
      // while the file gains 3 bytes (x, CR, LF). After a successful rollover it reads 0 although
      // the new line is in the file.
      EXPECT_EQ(c.emptied ? 0u : 8388609u, sink.BytesWritten());
    }
    const std::vector<std::u16string> run = Record();
    ASSERT_EQ(6u, run.size());
    EXPECT_NE(std::u16string::npos, run[0].find(u" \"" + LogPath() + u"\""));
    const std::string log = LogBytes();
    if (c.emptied) {
      EXPECT_EQ("x\r\n", log);
    } else {
      EXPECT_EQ(8388610u, log.size());
      EXPECT_EQ("x\r\n", log.substr(log.size() - 3));
    }
  }
}

// A host thread that reads the current directory while the archiver runs sees the host's own.
TEST_F(ArchiveLogWin32Test, TheHostsCurrentDirectoryStaysWhileTheArchiverRuns) {
  const std::u16string log = PathOf(u"Logs\\QEN.log");
  WriteBytes(log, "old log\r\n");
  const std::u16string go = PathOf(u"go");
  SetEnvironmentVariableW(L"QEN_STUB_WAIT_FOR", testwin::W(go.c_str()));
  CurrentDirectoryWatch watch([&] { return std::filesystem::exists(coretest::HostPath(record)); },
                              [&] { WriteBytes(go, "go"); });
  const uint32_t result = ArchiveLog(log.c_str());
  watch.Stop();
  EXPECT_EQ(0u, result);
  EXPECT_TRUE(watch.SeenWhileRunning());
  EXPECT_EQ(std::set<std::u16string>{before}, watch.Seen());
  const std::vector<std::u16string> run = Record();
  ASSERT_EQ(6u, run.size());
  // The child did run in the log's folder, so the host's unchanged directory is not just the
  // result of both sharing one.
  EXPECT_EQ(PathOf(u"Logs"), run[1]);
}

// A program that outlives the wait is ended, with an exit code that says why.
TEST_F(ArchiveLogWin32Test, AProgramThatOutlivesTheWaitIsEnded) {
  SetEnvironmentVariableW(L"QEN_STUB_SLEEP_MS", L"60000");
  const std::u16string line = u"\"" + ModuleFolder() + u"7z.exe\" hang";
  uint32_t exitCode = 777;
  EXPECT_FALSE(RunProcess(line.c_str(), nullptr, 5000, &exitCode));
  EXPECT_EQ(static_cast<uint32_t>(ERROR_TIMEOUT), GetLastError());
  const std::vector<std::u16string> run = Record();
  ASSERT_EQ(6u, run.size()) << "the stand-in did not start within the wait";
  const DWORD id = std::stoul(std::string(run[5].begin(), run[5].end()));
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  // OpenProcess can fail because the ended process is already gone, so a null handle is no
  // failure. With a handle, the zero timeout demands that the process has already ended.
  if (process) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(kTimedOutExitCode, code);
    CloseHandle(process);
  }
}

}  // namespace
