// The INI reader on the real win32 seam: a narrow ANSI path, text mode, and the modification
// time as the Windows C runtime's stat reports it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utime.h>

#include <cstdio>
#include <string>

#include "common/ini/IniDocument.h"
#include "tests/support/win32/Windows.h"

using corvalelib::IniDocument;

namespace {

std::string TempFile(const char* name) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + name;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

TEST(IniWin32Test, ReadsAsTheWindowsRuntimeReadsTextFiles) {
  const std::string path = TempFile("qen-ini-win32.ini");
  WriteBytes(path, "[Group0]\r\ncvl_qen_opr = 2\r\nname=a\rb\r\n\x1A[after]\r\nx=1\r\n");
  IniDocument doc;
  ASSERT_EQ(0, doc.LoadFile(path.c_str()));
  ASSERT_TRUE(doc.IsLoaded());
  EXPECT_EQ(2u, doc.GetInt("group0", "CVL_QEN_OPR"));
  EXPECT_EQ("a\rb", doc.GetString("group0", "name", ""));  // a lone CR stays
  EXPECT_EQ(nullptr, doc.FindSection("after"));            // Ctrl-Z ends the file
  struct _stat64i32 status;
  ASSERT_EQ(0, _stat64i32(path.c_str(), &status));
  EXPECT_EQ(static_cast<uint32_t>(status.st_mtime), doc.ModificationTime());

  // Other contents under the same modification time: an unchanged file is not read again.
  WriteBytes(path, "[Group0]\r\ncvl_qen_opr = 3\r\n");
  struct __utimbuf64 times = {status.st_atime, status.st_mtime};
  ASSERT_EQ(0, _utime64(path.c_str(), &times));
  std::string upper = path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(0, doc.LoadIfChanged(upper.c_str()));  // the same file, unchanged
  EXPECT_EQ(2u, doc.GetInt("group0", "cvl_qen_opr"));
  // A later modification time: read again.
  times.modtime += 10;
  ASSERT_EQ(0, _utime64(path.c_str(), &times));
  EXPECT_EQ(0, doc.LoadIfChanged(path.c_str()));
  EXPECT_EQ(3u, doc.GetInt("group0", "cvl_qen_opr"));
  std::remove(path.c_str());
  EXPECT_EQ(-1, doc.LoadIfChanged(path.c_str()));
  EXPECT_FALSE(doc.IsLoaded());
}

}  // namespace
