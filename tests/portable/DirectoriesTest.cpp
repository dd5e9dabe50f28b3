/*
 * Tests the helpers that find the host executable's folder and move the process's current
 * directory to the folder of a file. The current directory is shared by the whole process, so the
 * fixture records it before each test and puts it back afterwards. The guard test checks the same
 * restoring for a scope.
 */
#include <string>

#include "common/Directories.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "tests/support/CoreTest.h"

using namespace corvalelib;

namespace {

class DirectoriesTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    before = GetCurrentDir();
    // TearDown and the refusal checks rely on this path, so a test without it must not go on.
    ASSERT_FALSE(before.empty());
  }
  void TearDown() override {
    // Done before the base class cleans up, since Windows does not remove a folder that is a
    // process's current directory.
    platform::SetCurrentDirectory(before.c_str());
    CoreTest::TearDown();
  }
  // The test's folder as the current directory shows it: without its trailing backslash.
  std::u16string Current(std::u16string_view sub = u"") const {
    return sub.empty() ? Folder().substr(0, Folder().size() - 1) : PathOf(sub);
  }

  std::u16string before;
};

TEST_F(DirectoriesTest, ModuleDirIsTheFolderOfTheHostExecutable) {
  char16_t path[platform::kMaxPath] = {};
  const uint32_t n = platform::GetModuleFileName(path, platform::kMaxPath);
  const std::u16string file(path, n);
  const std::u16string folder = GetModuleDir();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(u'\\', folder.back());
  EXPECT_EQ(folder, file.substr(0, folder.size()));
  // No backslash after the folder means it is the file's own folder, not one of its parents.
  EXPECT_EQ(std::u16string::npos, file.find(u'\\', folder.size()));
}

TEST_F(DirectoriesTest, SetCurrentDirToFileDirMakesTheFilesFolderCurrent) {
  WriteBytes(PathOf(u"Log Files\\QEN.log"), "x");
  WriteBytes(PathOf(u"Logs\\QEN.log"), "x");
  struct Case {
    std::u16string path;
    std::u16string current;
  };
  // Only the part after the last separator is dropped, and a forward slash counts as one. A path
  // ending in a backslash names the folder itself.
  const Case cases[] = {
      {PathOf(u"QEN.log"), Current()},
      {PathOf(u"Log Files\\QEN.log"), Current(u"Log Files")},
      {PathOf(u"Logs/QEN.log"), Current(u"Logs")},
      {PathOf(u"Logs\\"), Current(u"Logs")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(0u, SetCurrentDirToFileDir(c.path.c_str()));
    EXPECT_EQ(c.current, GetCurrentDir());
  }
}

TEST_F(DirectoriesTest, SetCurrentDirToFileDirRefusesAndChangesNothing) {
  struct Case {
    const char* name;
    std::u16string path;
    uint32_t error;
  };
  // The error tells a missing last folder from a missing parent.
  const Case cases[] = {
      {"empty", u"", platform::kErrorInvalidParameter},
      {"missing folder", PathOf(u"none\\QEN.log"), platform::kErrorFileNotFound},
      {"missing parent", PathOf(u"none\\none\\QEN.log"), platform::kErrorPathNotFound},
      {"a folder of more than 255 characters", PathOf(std::u16string(250, u'd') + u"\\QEN.log"),
       platform::kErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error, SetCurrentDirToFileDir(c.path.c_str()));
    EXPECT_EQ(before, GetCurrentDir());
  }
  EXPECT_EQ(platform::kErrorInvalidParameter, SetCurrentDirToFileDir(nullptr));
}

TEST_F(DirectoriesTest, CurrentDirectoryGuardRestoresTheFolderBefore) {
  WriteBytes(PathOf(u"Logs\\QEN.log"), "x");
  {
    CurrentDirectoryGuard guard(PathOf(u"Logs\\QEN.log").c_str());
    EXPECT_EQ(Current(u"Logs"), GetCurrentDir());
    // The guard must return to the folder from before its construction, whatever is current when
    // it ends.
    ASSERT_TRUE(platform::SetCurrentDirectory(Folder().c_str()));  // moved on meanwhile
    // Restoring the folder must not disturb the error code a caller is about to read.
    platform::SetLastError(55);
  }
  EXPECT_EQ(before, GetCurrentDir());
  EXPECT_EQ(55u, platform::GetLastError());
  // With a path it can't use, the guard leaves the folder alone.
  for (const char16_t* path : {static_cast<const char16_t*>(nullptr), u"",
                               static_cast<const char16_t*>(u"C:\\none\\none\\QEN.log")}) {
    CurrentDirectoryGuard guard(path);
    EXPECT_EQ(before, GetCurrentDir());
  }
  EXPECT_EQ(before, GetCurrentDir());
}

}  // namespace
