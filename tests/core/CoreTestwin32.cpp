/*
 * Gives a test an empty folder of its own under the Windows temp path. StartMachine chooses and
 * creates it, and StopMachine deletes whatever that left in `folder`, so they run as a pair.
 * HostPath maps nothing: here a Windows path is the host path.
 */
#include <string>

#include "platform/win32/Win32.h"
#include "tests/core/CoreTest.h"

namespace coretest {

namespace {
std::filesystem::path folder;
}  // namespace

std::u16string StartMachine() {
  // Named for the process too, so that two test programs running at once never share one.
  static unsigned count = 0;
  wchar_t temp[MAX_PATH];
  EXPECT_NE(0u, GetTempPathW(MAX_PATH, temp));
  const std::wstring path = std::wstring(temp) + L"qen-core-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++count) + L"\\";
  folder = path;
  // Process ids are reused, so an earlier run may have left this folder; create_directories would
  // then return false.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  EXPECT_TRUE(std::filesystem::create_directories(folder, ignored)) << ignored.message();
  return std::u16string(path.begin(), path.end());
}

void StopMachine() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

std::filesystem::path HostPath(std::u16string_view windowsPath) {
  return std::wstring(windowsPath.begin(), windowsPath.end());
}

void RemoveRegistryKey(std::u16string_view path) {
  const std::wstring key(path.begin(), path.end());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
}

}  // namespace coretest
