#include <gtest/gtest.h>

#include <string>

#include "platform/Files.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

class FilesContract : public testing::Test {
 protected:
  void SetUp() override {
    contract::ResetPlatform();
    folder = contract::ScratchFolder();
  }
  std::u16string Path(const char16_t* name) const { return folder + name; }

  static void Write(FileHandle file, const std::string& bytes) {
    uint32_t written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
    EXPECT_EQ(bytes.size(), written);
  }
  static std::string ReadAll(const std::u16string& path) {
    UniqueFileHandle file(CreateFile(path.c_str(), FileOpenMode::kRead));
    EXPECT_TRUE(file) << GetLastError();
    std::string out;
    char buffer[64];
    uint32_t read = 0;
    while (file && ReadFile(file.get(), buffer, sizeof(buffer), &read) && read > 0)
      out.append(buffer, read);
    return out;
  }

  std::u16string folder;
};

TEST_F(FilesContract, AppendCreatesThenAppends) {
  const std::u16string path = Path(u"log.txt");
  {
    SetLastError(1234);
    UniqueFileHandle file(CreateFile(path.c_str(), FileOpenMode::kAppend));
    ASSERT_TRUE(file);
    EXPECT_EQ(kErrorSuccess, GetLastError());  // created
    Write(file.get(), "ab");
  }
  {
    UniqueFileHandle file(CreateFile(path.c_str(), FileOpenMode::kAppend));
    ASSERT_TRUE(file);
    EXPECT_EQ(kErrorAlreadyExists, GetLastError());  // opened an existing file
    Write(file.get(), "cd");
  }
  EXPECT_EQ("abcd", ReadAll(path));
  FileAttributeData data;
  ASSERT_TRUE(GetFileAttributesEx(path.c_str(), &data));
  EXPECT_EQ(4u, data.size);
  EXPECT_EQ(0u, data.attributes & kFileAttributeDirectory);
  EXPECT_NE(0u, data.lastWriteTime);
}

TEST_F(FilesContract, TruncateEmptiesAndSharingIsOpen) {
  const std::u16string path = Path(u"shared.txt");
  UniqueFileHandle first(CreateFile(path.c_str(), FileOpenMode::kAppend));
  ASSERT_TRUE(first);
  Write(first.get(), "first ");
  // Other handles may write and read the file while it is open.
  UniqueFileHandle second(CreateFile(path.c_str(), FileOpenMode::kAppend));
  ASSERT_TRUE(second);
  Write(second.get(), "second");
  EXPECT_EQ("first second", ReadAll(path));
  UniqueFileHandle truncated(CreateFile(path.c_str(), FileOpenMode::kTruncate));
  ASSERT_TRUE(truncated);
  EXPECT_EQ(kErrorAlreadyExists, GetLastError());
  EXPECT_EQ("", ReadAll(path));
}

TEST_F(FilesContract, ReportsMissingFilesAndFolders) {
  struct Case {
    const char* name;
    std::u16string path;
    uint32_t error;
  };
  const Case cases[] = {
      {"missing file", Path(u"none.txt"), kErrorFileNotFound},
      {"missing folder", Path(u"none\\none.txt"), kErrorPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileAttributeData data;
    SetLastError(0);
    EXPECT_FALSE(GetFileAttributesEx(c.path.c_str(), &data));
    EXPECT_EQ(c.error, GetLastError());
    SetLastError(0);
    EXPECT_EQ(kInvalidHandle, CreateFile(c.path.c_str(), FileOpenMode::kRead));
    EXPECT_EQ(c.error, GetLastError());
  }
}

TEST_F(FilesContract, CreatesOnlyTheLastLevel) {
  SetLastError(0);
  EXPECT_FALSE(CreateDirectory(Path(u"a\\b").c_str()));
  EXPECT_EQ(kErrorPathNotFound, GetLastError());
  EXPECT_TRUE(CreateDirectory(Path(u"a").c_str()));
  EXPECT_TRUE(CreateDirectory(Path(u"a\\b\\").c_str()));
  SetLastError(0);
  EXPECT_FALSE(CreateDirectory(Path(u"a").c_str()));
  EXPECT_EQ(kErrorAlreadyExists, GetLastError());
  FileAttributeData data;
  ASSERT_TRUE(GetFileAttributesEx(Path(u"a\\b").c_str(), &data));
  EXPECT_NE(0u, data.attributes & kFileAttributeDirectory);
}

TEST_F(FilesContract, SystemFolderHasItsConfigFolder) {
  char16_t system[kMaxPath] = {};
  ASSERT_TRUE(GetSystemFolderPath(system));
  const std::u16string path(system);
  ASSERT_FALSE(path.empty());
  EXPECT_NE(u'\\', path.back());
  FileAttributeData data;
  ASSERT_TRUE(GetFileAttributesEx((path + u"\\config").c_str(), &data));
  EXPECT_NE(0u, data.attributes & kFileAttributeDirectory);
}

TEST_F(FilesContract, DeletesFiles) {
  const std::u16string path = Path(u"doomed.txt");
  UniqueFileHandle(CreateFile(path.c_str(), FileOpenMode::kTruncate));
  EXPECT_TRUE(DeleteFile(path.c_str()));
  SetLastError(0);
  EXPECT_FALSE(DeleteFile(path.c_str()));
  EXPECT_EQ(kErrorFileNotFound, GetLastError());
}

TEST_F(FilesContract, HostExecutablePathAndItsCut) {
  char16_t path[kMaxPath] = {};
  const uint32_t n = GetModuleFileName(path, kMaxPath);
  ASSERT_GT(n, 4u);
  const std::u16string full(path, n);
  EXPECT_EQ(u".exe", full.substr(full.size() - 4));
  EXPECT_EQ(u':', full[1]);
  char16_t small[4];
  SetLastError(0);
  EXPECT_EQ(4u, GetModuleFileName(small, 4));
  EXPECT_EQ(kErrorInsufficientBuffer, GetLastError());
  // Windows terminates the cut path in place of its 4th character; Wine, as Windows XP did, does
  // not, so only the first three count here.
  EXPECT_EQ(full.substr(0, 3), std::u16string(small, 3));
}

TEST_F(FilesContract, ClosingKeepsTheLastError) {
  UniqueFileHandle file(CreateFile(Path(u"x.txt").c_str(), FileOpenMode::kAppend));
  ASSERT_TRUE(file);
  SetLastError(4321);
  file.reset();
  EXPECT_EQ(4321u, GetLastError());
}

}  // namespace
