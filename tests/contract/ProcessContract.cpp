/*
 * Pins how the platform starts, watches and ends processes, and how the current directory is set
 * and read. Tests start a child with a chosen exit code, wait on its handles and then ask for the
 * code, which is kStillActive while the process runs. The current directory belongs to the whole
 * test process and outlasts a test, so the fixture moves it away from the scratch folder when a
 * test is done.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Files.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

class ProcessContract : public testing::Test {
 protected:
  void SetUp() override {
    contract::ResetPlatform();
    folder = contract::ScratchFolder();
  }
  // The first three characters are the drive's root, such as "C:\". Windows does not delete a
  // folder that is a process's current directory, so staying in the scratch folder would block its
  // removal.
  void TearDown() override { SetCurrentDirectory(folder.substr(0, 3).c_str()); }

  struct Started {
    UniqueProcess process;
    UniqueThread thread;
  };
  // CreateProcess may write to the command line it is given, so it gets a copy. A failed start is
  // reported here but the function still returns, with empty owners: callers check the handle
  // before they use it.
  static Started Start(const std::u16string& commandLine) {
    std::u16string line = commandLine;
    Started started;
    EXPECT_TRUE(CreateProcess(line.data(), nullptr, started.process.put(), started.thread.put()))
        << GetLastError();
    return started;
  }

  std::u16string folder;
};

TEST_F(ProcessContract, EndsWithItsExitCodeAndSignalsBothHandles) {
  for (const uint32_t code : {0u, 1u, 2u, 255u}) {
    SCOPED_TRACE(code);
    Started child = Start(contract::ChildCommandLine(code, 0));
    ASSERT_TRUE(child.process && child.thread);
    EXPECT_EQ(kWaitObject0, WaitForSingleObject(child.process.get(), kInfinite));
    // The process has ended, so its thread has too; the limit keeps a handle that is never
    // signalled from hanging the test.
    EXPECT_EQ(kWaitObject0, WaitForSingleObject(child.thread.get(), 10000));
    uint32_t exitCode = 12345;
    ASSERT_TRUE(GetExitCodeProcess(child.process.get(), &exitCode)) << GetLastError();
    EXPECT_EQ(code, exitCode);
  }
}

// A wait with a time-out on a running program waits for it in real time and then times out.
TEST_F(ProcessContract, RunningProcessIsStillActive) {
  // The 400 has to outlast the query and the wait of 20 below, or the child would be gone before
  // it is seen running.
  Started child = Start(contract::ChildCommandLine(7, 400));
  ASSERT_TRUE(child.process);
  uint32_t exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(child.process.get(), &exitCode));
  EXPECT_EQ(kStillActive, exitCode);
  EXPECT_EQ(kWaitTimeout, WaitForSingleObject(child.process.get(), 20));
  EXPECT_EQ(kWaitObject0, WaitForSingleObject(child.process.get(), 20000));
  ASSERT_TRUE(GetExitCodeProcess(child.process.get(), &exitCode));
  EXPECT_EQ(7u, exitCode);
}

TEST_F(ProcessContract, MissingProgramIsNotStarted) {
  struct Case {
    const char* name;
    std::u16string program;
    uint32_t error;
  };
  // Both give the same code, unlike opening a file, where a missing folder gives
  // kErrorPathNotFound.
  const Case cases[] = {
      {"missing program", folder + u"none.exe", kErrorFileNotFound},
      {"missing folder", folder + u"none\\none.exe", kErrorFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string line = u"\"" + c.program + u"\" a b";
    UniqueProcess process;
    UniqueThread thread;
    SetLastError(0);
    EXPECT_FALSE(CreateProcess(line.data(), nullptr, process.put(), thread.put()));
    EXPECT_EQ(c.error, GetLastError());
    EXPECT_FALSE(process);
    EXPECT_FALSE(thread);
  }
}

// The new process's current directory is given to it alone: the caller's stays. What is no
// folder fails the creation with ERROR_DIRECTORY, and nothing runs.
TEST_F(ProcessContract, ADirectoryOfItsOwn) {
  const std::u16string sub = folder + u"Sub Folder";
  ASSERT_TRUE(CreateDirectory(sub.c_str()));
  UniqueFileHandle(CreateFile((folder + u"file.txt").c_str(), FileOpenMode::kTruncate));
  contract::SetCurrentFolder(folder);
  char16_t before[kMaxPath] = {};
  const uint32_t n = GetCurrentDirectory(kMaxPath, before);
  struct Case {
    const char* name;
    std::u16string directory;
    uint32_t error;  // 0: it runs
  };
  // kErrorDirectory stands for a missing folder as well as for a file here; SetCurrentDirectory
  // tells the two apart.
  const Case cases[] = {
      {"a folder", sub, 0},
      {"a folder with its backslash", sub + u"\\", 0},
      {"a missing folder", folder + u"none", kErrorDirectory},
      {"a file", folder + u"file.txt", kErrorDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string line = contract::ChildCommandLine(3, 0);
    UniqueProcess process;
    UniqueThread thread;
    SetLastError(0);
    EXPECT_EQ(c.error == 0,
              CreateProcess(line.data(), c.directory.c_str(), process.put(), thread.put()));
    if (c.error == 0) {
      ASSERT_TRUE(process);
      EXPECT_EQ(kWaitObject0, WaitForSingleObject(process.get(), 20000));
      uint32_t exitCode = 0;
      EXPECT_TRUE(GetExitCodeProcess(process.get(), &exitCode));
      EXPECT_EQ(3u, exitCode);
    } else {
      EXPECT_EQ(c.error, GetLastError());
      EXPECT_FALSE(process);
      EXPECT_FALSE(thread);
    }
    char16_t now[kMaxPath] = {};
    // Checked after failed starts too. The inner call fills the buffer and gives its length before
    // the string is built from both.
    EXPECT_EQ(std::u16string(before, n), std::u16string(now, GetCurrentDirectory(kMaxPath, now)));
  }
}

// A terminated process ends with the code it was given, and keeps it. Windows refuses to
// terminate a process that has ended with ERROR_ACCESS_DENIED, as the sim does; Wine (8.0)
// reports success and changes nothing.
TEST_F(ProcessContract, TerminateEndsWithTheCodeGiven) {
  // Accepts both outcomes, but a refusal must carry kErrorAccessDenied. The 5 must not turn up as
  // the exit code afterwards.
  const auto terminateEnded = [](ProcessHandle process) {
    SetLastError(0);
    if (!TerminateProcess(process, 5)) {
      EXPECT_EQ(kErrorAccessDenied, GetLastError());
    }
  };
  // 30000 is more than the waits of 20000, so a child that merely ran to its end would come too
  // late to pass.
  Started child = Start(contract::ChildCommandLine(0, 30000));
  ASSERT_TRUE(child.process);
  EXPECT_TRUE(TerminateProcess(child.process.get(), 1460)) << GetLastError();
  EXPECT_EQ(kWaitObject0, WaitForSingleObject(child.process.get(), 20000));
  EXPECT_EQ(kWaitObject0, WaitForSingleObject(child.thread.get(), 20000));
  uint32_t exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(child.process.get(), &exitCode));
  EXPECT_EQ(1460u, exitCode);
  terminateEnded(child.process.get());
  ASSERT_TRUE(GetExitCodeProcess(child.process.get(), &exitCode));
  EXPECT_EQ(1460u, exitCode);

  // Now a child that ended by itself: its own 4 must survive the attempt as well.
  Started ended = Start(contract::ChildCommandLine(4, 0));
  ASSERT_TRUE(ended.process);
  EXPECT_EQ(kWaitObject0, WaitForSingleObject(ended.process.get(), 20000));
  terminateEnded(ended.process.get());
  ASSERT_TRUE(GetExitCodeProcess(ended.process.get(), &exitCode));
  EXPECT_EQ(4u, exitCode);
}

TEST_F(ProcessContract, CurrentDirectoryIsSetAndReadBack) {
  const std::u16string sub = folder + u"Sub Folder";
  ASSERT_TRUE(CreateDirectory(sub.c_str()));
  ASSERT_TRUE(SetCurrentDirectory((sub + u"\\").c_str())) << GetLastError();
  // Without its trailing backslash; the size asked for counts the terminator.
  const uint32_t size = GetCurrentDirectory(0, nullptr);
  EXPECT_EQ(sub.size() + 1, size);
  // One character short, as the terminator needs room too: with a path of 20 characters and room
  // for 20 the result is the 21 needed, while room for 21 gives the length, 20. A result above the
  // size passed therefore means that the path did not fit.
  std::u16string small(sub.size(), u'x');
  EXPECT_EQ(sub.size() + 1, GetCurrentDirectory(static_cast<uint32_t>(small.size()), small.data()));
  std::u16string read(size, u'\0');
  ASSERT_EQ(sub.size(), GetCurrentDirectory(size, read.data()));
  EXPECT_EQ(sub, read.substr(0, sub.size()));
  // A relative path now lands in it.
  ASSERT_TRUE(SetCurrentDirectory(u".."));
  read.assign(size, u'\0');
  const uint32_t n = GetCurrentDirectory(size, read.data());
  EXPECT_EQ(folder.substr(0, folder.size() - 1), read.substr(0, n));
}

TEST_F(ProcessContract, CurrentDirectoryRefusesWhatIsNoFolder) {
  UniqueFileHandle(CreateFile((folder + u"file.txt").c_str(), FileOpenMode::kTruncate));
  ASSERT_TRUE(SetCurrentDirectory(folder.c_str()));
  struct Case {
    const char* name;
    std::u16string path;
    uint32_t error;
  };
  // A missing last part and a missing folder above it give different codes, and a file in a
  // folder's place a third.
  const Case cases[] = {
      {"missing folder", folder + u"none", kErrorFileNotFound},
      {"missing parent", folder + u"none\\none", kErrorPathNotFound},
      {"a file", folder + u"file.txt", kErrorDirectory},
      {"empty", u"", kErrorInvalidName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_FALSE(SetCurrentDirectory(c.path.c_str()));
    EXPECT_EQ(c.error, GetLastError());
  }
  char16_t read[kMaxPath] = {};
  // Read after all the refusals: none of them may have moved the current directory.
  const uint32_t n = GetCurrentDirectory(kMaxPath, read);
  EXPECT_EQ(folder.substr(0, folder.size() - 1), std::u16string(read, n));
}

}  // namespace
