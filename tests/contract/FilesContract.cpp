/*
 * Pins how the platform's file calls behave: opening, reading, writing, deleting, attributes,
 * folders, path completion and the last error they leave. The fixture resets the platform and
 * takes a scratch folder whose path ends in a backslash, so that a bare name added to it makes a
 * full path. Handles sit in owners that close them at the end of their scope, and contents are
 * read back through a separate handle. The last error is one shared value that later calls may
 * change, so it is read right after the call under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

  // A failed assertion leaves only this helper; the calling test goes on. Such assertions need a
  // function returning void, which is why ReadAll uses an expectation instead.
  static void Write(FileHandle file, const std::string& bytes) {
    uint32_t written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
    EXPECT_EQ(bytes.size(), written);
  }
  static void Create(const std::u16string& path, const std::string& bytes) {
    UniqueFileHandle file(CreateFile(path.c_str(), FileOpenMode::kTruncate));
    ASSERT_TRUE(file) << GetLastError();
    Write(file.get(), bytes);
  }
  // Reads in pieces of 64 bytes until a read gives none: 70 bytes come as 64, 6 and then 0. A file
  // that did not open fails the test here and gives an empty string, as the loop tests the handle
  // first.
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
    // A leftover that is not success: the check below passes only if CreateFile itself clears it.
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
  // Truncating succeeds with two handles still open, and the last error still tells that the file
  // was there.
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
  // A missing last part gives one code, a missing folder above it the other, so a caller can tell
  // whether a folder has to be made first.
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
    // Cleared again, or the code left by the attribute query would pass for CreateFile's.
    SetLastError(0);
    EXPECT_EQ(kInvalidHandle, CreateFile(c.path.c_str(), FileOpenMode::kRead));
    EXPECT_EQ(c.error, GetLastError());
  }
}

TEST_F(FilesContract, CreatesOnlyTheLastLevel) {
  SetLastError(0);
  // Refused while the parent is missing; the same path is accepted below once the parent exists,
  // there with a trailing backslash.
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

// The log folder is made below it one level at a time, and the configured path's case need not
// be the one on disk.
TEST_F(FilesContract, SystemFolderHasItsConfigFolder) {
  char16_t system[kMaxPath] = {};
  ASSERT_TRUE(GetSystemFolderPath(system));
  const std::u16string path(system);
  ASSERT_FALSE(path.empty());
  EXPECT_NE(u'\\', path.back());
  std::u16string upper = path + u"\\CONFIG";
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char16_t c) { return c >= u'a' && c <= u'z' ? c - 0x20 : c; });
  FileAttributeData data;
  ASSERT_TRUE(GetFileAttributesEx(upper.c_str(), &data));
  EXPECT_NE(0u, data.attributes & kFileAttributeDirectory);
  const std::u16string made = path + u"\\config\\qen-contract";
  // This folder is made below the system folder, not in the scratch folder, so one left by an
  // interrupted run would make CreateDirectory fail.
  contract::RemoveFolder(made);
  EXPECT_TRUE(CreateDirectory(made.c_str())) << GetLastError();
  EXPECT_TRUE(GetFileAttributesEx((upper + u"\\QEN-CONTRACT").c_str(), &data));
  contract::RemoveFolder(made);
}

TEST_F(FilesContract, ReadAtTheEndSucceedsWithNothing) {
  const std::u16string path = Path(u"short.txt");
  Create(path, "abc");
  UniqueFileHandle file(CreateFile(path.c_str(), FileOpenMode::kRead));
  ASSERT_TRUE(file);
  char buffer[8];
  uint32_t read = 99;
  ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof(buffer), &read));
  EXPECT_EQ(3u, read);
  read = 99;
  // The end of the file is a success with a count of 0, not an error; ReadAll ends its loop on it.
  // The 99 shows up a call that leaves the count unset.
  EXPECT_TRUE(ReadFile(file.get(), buffer, sizeof(buffer), &read));
  EXPECT_EQ(0u, read);
}

TEST_F(FilesContract, RefusesWhatTheHandleWasNotOpenedFor) {
  const std::u16string file = Path(u"data.txt");
  Create(file, "abc");
  ASSERT_TRUE(CreateDirectory(Path(u"folder").c_str()));
  struct Case {
    const char* name;
    std::u16string path;
    FileOpenMode mode;
    bool write;  // else read, from a handle that opened
  };
  // The folder cases fail in CreateFile, while the file cases open and fail at the read or write;
  // both must end in the same error. The truncating case stays last because it empties the file.
  const Case cases[] = {
      {"a folder opened to read", Path(u"folder"), FileOpenMode::kRead, false},
      {"a folder opened to append", Path(u"folder"), FileOpenMode::kAppend, false},
      {"a folder opened to truncate", Path(u"folder"), FileOpenMode::kTruncate, false},
      {"writing what was opened to read", file, FileOpenMode::kRead, true},
      {"reading what was opened to append", file, FileOpenMode::kAppend, false},
      {"reading what was opened to truncate", file, FileOpenMode::kTruncate, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    UniqueFileHandle handle(CreateFile(c.path.c_str(), c.mode));
    if (handle) {
      char buffer[4] = {'x'};
      uint32_t done = 99;
      // Opening an existing file to append or truncate leaves kErrorAlreadyExists, so it is
      // cleared before the call that must fail.
      SetLastError(0);
      EXPECT_FALSE(c.write ? WriteFile(handle.get(), buffer, 1, &done)
                           : ReadFile(handle.get(), buffer, sizeof(buffer), &done));
      EXPECT_EQ(0u, done);
    }
    EXPECT_EQ(c.path == file, handle.is_valid());
    EXPECT_EQ(kErrorAccessDenied, GetLastError());
  }
  EXPECT_EQ("", ReadAll(file));  // truncated by the last case, nothing written
}

TEST_F(FilesContract, NamesAreFoundInAnyCase) {
  ASSERT_TRUE(CreateDirectory(Path(u"Mixed").c_str()));
  Create(Path(u"Mixed\\Case.txt"), "abc");
  // The name begins with a capital A umlaut and is looked up below with the small one, so matching
  // has to reach beyond ASCII. The \xC4 in the contents is just a byte.
  Create(Path(u"Mixed\\\u00C4rger.txt"), "\xC4");
  {
    // Has to open Case.txt and not make a second file beside it, which the last error and the
    // joined contents both show.
    UniqueFileHandle appending(CreateFile(Path(u"mIXED\\cASE.TXT").c_str(), FileOpenMode::kAppend));
    ASSERT_TRUE(appending);
    EXPECT_EQ(kErrorAlreadyExists, GetLastError());
    Write(appending.get(), "def");
  }
  EXPECT_EQ("abcdef", ReadAll(Path(u"MIXED\\case.txt")));
  EXPECT_EQ("\xC4", ReadAll(Path(u"mixed\\\u00E4RGER.TXT")));
  // A file made through another spelling joins the folder that is there.
  Create(Path(u"MIXED\\New.txt"), "new");
  EXPECT_EQ(std::vector<std::u16string>{u"Mixed"}, contract::FolderEntries(folder));
  std::vector<std::u16string> names = contract::FolderEntries(Path(u"Mixed"));
  // The listing's order is not relied on; sorted by code unit, the umlaut comes after N.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::u16string>{u"Case.txt", u"New.txt", u"\u00C4rger.txt"}), names);
  EXPECT_TRUE(DeleteFile(Path(u"mixed\\NEW.TXT").c_str()));
}

// A path without a drive, or with a drive and no root, is completed against the current
// directory, and ".." stops at the drive's root: none of them leaves the drive.
TEST_F(FilesContract, PathsAreCompletedAgainstTheCurrentFolder) {
  ASSERT_EQ(u':', folder[1]);
  Create(Path(u"here.txt"), "here");
  contract::SetCurrentFolder(folder);
  const std::u16string drive = folder.substr(0, 2);
  const std::u16string rooted = folder.substr(2);  // the folder without its drive
  const std::u16string last = folder.substr(folder.rfind(u'\\', folder.size() - 2) + 1);
  const std::u16string cases[] = {
      u"here.txt",
      u".\\here.txt",
      u"..\\" + last + u"here.txt",
      drive + u"here.txt",
      rooted + u"here.txt",
      drive + u"\\..\\..\\..\\.." + rooted + u"here.txt",
      u"\\..\\.." + rooted + u"HERE.TXT",
  };
  for (const std::u16string& path : cases) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    EXPECT_EQ("here", ReadAll(path));
  }
  Create(u"made here.txt", "made");
  EXPECT_EQ("made", ReadAll(Path(u"made here.txt")));
}

TEST_F(FilesContract, DeletesFiles) {
  const std::u16string path = Path(u"doomed.txt");
  // The unnamed owner closes the handle at the end of this statement, which leaves an empty,
  // closed file.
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
  // A cut path returns the buffer's size, 4, and not the length needed; the last error tells that
  // it was cut.
  EXPECT_EQ(4u, GetModuleFileName(small, 4));
  EXPECT_EQ(kErrorInsufficientBuffer, GetLastError());
  // Windows terminates the cut path in place of its 4th character; Wine, as Windows XP did, does
  // not, so only the first three count here.
  EXPECT_EQ(full.substr(0, 3), std::u16string(small, 3));
}

TEST_F(FilesContract, ClosingKeepsTheLastError) {
  UniqueFileHandle file(CreateFile(Path(u"x.txt").c_str(), FileOpenMode::kAppend));
  ASSERT_TRUE(file);
  // Owners close their handles on the way out of a scope, so a close that changed this would hide
  // the error of an earlier call.
  SetLastError(4321);
  file.reset();
  EXPECT_EQ(4321u, GetLastError());
}

}  // namespace
