// The seam's system folder comes from kernel32 (the log finds its folder under the loader lock,
// where shell32 must not be reached) and is the folder the shell names CSIDL_SYSTEM.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

#include "platform/Files.h"

namespace {

TEST(SystemFolderWin32Test, IsTheShellsSystemFolder) {
  char16_t seam[platform::kMaxPath] = {};
  ASSERT_TRUE(platform::GetSystemFolderPath(seam));
  wchar_t shell[MAX_PATH] = {};
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, shell, CSIDL_SYSTEM, FALSE));
  EXPECT_EQ(std::wstring(shell), std::wstring(reinterpret_cast<const wchar_t*>(seam)));
}

}  // namespace
