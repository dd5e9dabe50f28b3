// The log and the channel of a freshly loaded library while one operation of the platform
// fails: a log file that cannot be opened loses its lines without a word, a viewer window that
// is gone sends them to the file, a post that the queue refuses leaves its block waiting.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QEN.h"
#include "common/log/CorvaleLog.h"
#include "module/HostProtocol.h"
#include "platform/Messages.h"
#include "platform/Thread.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

constexpr char16_t kViewer[] = u"QEN Log Viewer";
constexpr char16_t kSystemLog[] = u"C:\\Windows\\System32\\config\\cvllog\\QEN.log";
// Where the log goes when the system folder is not known: on the current drive.
constexpr char16_t kDriveLessLog[] = u"C:\\config\\cvllog\\QEN.log";
constexpr char kNotice936[] =
    "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xD6\xB8\xB6\xA8\xB5\xC4\xC9\xE8\xB1\xB8\xA3\xAC\xC8\xD5"
    "\xD6\xBE\xD0\xB4\xC8\xEB\xCE\xC4\xBC\xFE\xD6\xD0";

class FaultTest : public SimTest {
 protected:
  void TearDown() override {
    LibraryImage::Unload();
    SimTest::TearDown();
  }
};

struct Case {
  const char* name;
  std::optional<sim::Op> op;  // fails from before the library loads
  uint32_t error;             // with this code
  const char16_t* folder;     // made before the library loads
  int32_t sink;               // the current sink when the probe line is logged
  bool fullQueue;             // the host's queue holds its quota already
  const char16_t* logPath;    // the log file the configuration names
  const char16_t* probeIn;    // the file that shows the probe line; null: none does
  bool notice;                // the fallback notice comes right before it
  size_t copies;              // copy-data the viewer received
  bool delivered;             // the host's queue took the channel's post
};

constexpr uint32_t kErrorDiskFull = 112;

const Case kCases[] = {
    {"nothing fails, file sink", std::nullopt, 0, nullptr, kProviderFile, false, kSystemLog,
     kSystemLog, false, 0, true},
    {"nothing fails, window sink", std::nullopt, 0, nullptr, kProviderWindow, false, kSystemLog,
     nullptr, false, 1, true},
    {"the log file cannot be opened", sim::Op::kCreateFile, platform::kErrorAccessDenied, nullptr,
     kProviderFile, false, kSystemLog, nullptr, false, 0, true},
    {"the log file cannot be written", sim::Op::kWriteFile, kErrorDiskFull, nullptr, kProviderFile,
     false, kSystemLog, nullptr, false, 0, true},
    {"the log folder cannot be made", sim::Op::kCreateDirectory, platform::kErrorAccessDenied,
     nullptr, kProviderFile, false, kSystemLog, nullptr, false, 0, true},
    {"no system folder", sim::Op::kGetSystemFolderPath, platform::kErrorAccessDenied, nullptr,
     kProviderFile, false, u"\\config\\cvllog\\QEN.log", nullptr, false, 0, true},
    {"no system folder, but C:\\config", sim::Op::kGetSystemFolderPath,
     platform::kErrorAccessDenied, u"C:\\config", kProviderFile, false,
     u"\\config\\cvllog\\QEN.log", kDriveLessLog, false, 0, true},
    {"no host executable path", sim::Op::kGetModuleFileName, platform::kErrorInsufficientBuffer,
     nullptr, kProviderFile, false, kSystemLog, kSystemLog, false, 0, true},
    {"the viewer is not found", sim::Op::kFindWindow, platform::kErrorFileNotFound, nullptr,
     kProviderWindow, false, kSystemLog, kSystemLog, true, 0, true},
    {"the viewer is gone when sent to", sim::Op::kSendCopyData, platform::kErrorInvalidWindowHandle,
     nullptr, kProviderWindow, false, kSystemLog, nullptr, false, 0, true},
    {"the host thread is gone", sim::Op::kPostThreadMessage, platform::kErrorInvalidThreadId,
     nullptr, kProviderFile, false, kSystemLog, kSystemLog, false, 0, false},
    {"the host's queue is full", std::nullopt, 0, nullptr, kProviderFile, true, kSystemLog,
     kSystemLog, false, 0, false},
};

TEST_F(FaultTest, LogAndChannelTakeTheirFailurePaths) {
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A machine of its own for each case.
    const std::string machine = root + "/" + std::to_string(index++);
    std::filesystem::create_directories(machine);
    sim::SetFileRoot(machine);
    sim::Reset();
    if (c.folder) std::filesystem::create_directories(sim::HostPath(c.folder));
    sim::AddWindow(kViewer);
    sim::CreateMessageQueue();
    const uint32_t self = platform::GetCurrentThreadId();
    if (c.fullQueue)
      for (size_t i = 0; i < sim::kPostQuota; ++i) platform::PostThreadMessage(self, 1, 0, 0);
    if (c.op) sim::FailAlways(*c.op, c.error);

    ASSERT_TRUE(LibraryImage::Load());
    SetReciveThreadID(self);
    CommonLog& log = *ModuleLog();
    if (c.sink != kProviderFile) {
      log.Config()->Setup(kLogDetail, c.sink, u"QEN.log", u"QEN");
      log.Config()->SetValue(u"wnd", kViewer);
    }
    // Lost lines are not reported: the call gives 0 as a written one does.
    EXPECT_EQ(0, log.Print(kLogInfo, u"FaultTest.cpp", u"FaultTest", 1, u"probe line"));
    CQENBase& module = LibraryImage::Current()->App().Module();
    EXPECT_EQ(c.delivered ? 0 : -1, module.NotifyCorvale(kMessageReport, 5, "block", 5));
    sim::ClearFaults();
    EXPECT_EQ(std::u16string(c.logPath), log.Config()->GetLogFilePath());
    EXPECT_EQ(c.copies, sim::CopyDataReceived().size());

    // A refused post takes its block with it: no host learns its number.
    const sim::PostedMessage post = sim::PostedMessages().back();
    EXPECT_EQ(kMessageReport, post.message);
    EXPECT_EQ(c.delivered, post.delivered);
    char block[8] = {};
    uint32_t length = 0;
    EXPECT_EQ(c.delivered ? 0 : -1,
              GetModuleData(QEN_MessageNumber(post.wParam), block, sizeof(block), &length));
    if (c.delivered) {
      EXPECT_EQ("block", std::string(block, length));
    }
    LibraryImage::Unload();

    for (const char16_t* file : {kSystemLog, kDriveLessLog}) {
      const std::vector<std::string> lines = coretest::LinesOf(ReadHostFile(file));
      size_t at = lines.size();
      for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].ends_with("\tprobe line")) at = i;
      const bool expected = c.probeIn && std::u16string_view(c.probeIn) == file;
      EXPECT_EQ(expected, at < lines.size()) << (file == kSystemLog ? "system" : "drive-less");
      if (expected) {
        EXPECT_EQ(c.notice, at > 0 && lines[at - 1] == kNotice936);
      }
    }
  }
}

}  // namespace
