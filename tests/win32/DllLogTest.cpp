#include <gtest/gtest.h>
#include <shlobj.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/win32/QenDll.h"
#include "tests/support/win32/Windows.h"

namespace {

TEST(DllLogTest, LoadingWritesTheLogFile) {
  DeleteLog();
  HMODULE dll = LoadLibraryW(L"QEN.dll");
  ASSERT_NE(nullptr, dll) << GetLastError();
  ASSERT_TRUE(FreeLibrary(dll));
  const std::string log = ReadLog();
  const std::string tid = std::to_string(GetCurrentThreadId());
  const std::regex started(
      "[0-9]{4}-[0-9]{2}:[0-9]{2}:[0-9]{2}\t\\[I\\] QENApp\\.cpp:[0-9]+\\("
      "CQENApp::InitInstance\\)\\{" +
      tid +
      "\\}:\tQenMod Started!Build "
      "Date: [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  const size_t end = log.find("\r\n");
  ASSERT_NE(std::string::npos, end) << log;
  EXPECT_TRUE(std::regex_match(log.substr(0, end), started)) << log;
  EXPECT_NE(std::string::npos,
            log.find("(CQENApp::ExitInstance){" + tid + "}:\tQenMod Stopped!\r\n"))
      << log;
}

// A process that exits with the DLL loaded (lpReserved non-null in DllMain) while one of its
// threads is inside a log call: it ends at once with its own exit code, and the module's last
// line is its stop line from the exiting thread.
TEST(DllLogTest, ProcessExitWithTheDllLoaded) {
  DeleteLog();
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring host(path, n);
  host = host.substr(0, host.find_last_of(L'\\') + 1) + L"qen_dll_exit_host.exe";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(host.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process))
      << GetLastError();
  const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_EQ(WAIT_OBJECT_0, waited) << "the process did not end";
  EXPECT_EQ(0u, exitCode);
  const std::string log = ReadLog();
  const std::string stopped =
      "(CQENApp::ExitInstance){" + std::to_string(process.dwThreadId) + "}:\tQenMod Stopped!\r\n";
  ASSERT_GE(log.size(), stopped.size()) << log;
  EXPECT_EQ(stopped, log.substr(log.size() - stopped.size())) << log;
}

// Without a usable archive password a log past 8 MiB is not archived, and the module says so
// once, after the first line that would have archived it, when the load is over.
TEST(DllLogTest, AMissingArchivePasswordIsSaidOnceAfterTheLoad) {
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Quillon\\Corvale", L"QenLogArchivePassword");
  DeleteLog();
  {
    QenDll dll;
    ASSERT_TRUE(dll.Loaded());
  }
  wchar_t system[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, system, CSIDL_SYSTEM, TRUE));
  std::filesystem::resize_file(std::wstring(system) + L"\\config\\cvllog\\QEN.log", 9 << 20);
  {
    QenDll dll;
    ASSERT_TRUE(dll.Loaded());
    dll.notifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 1, 0);
    dll.notifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 2, 0);
  }
  const std::string log = ReadLog();
  const std::string notice =
      "(corvalelib::Log::NoteMissingArchivePassword){" + std::to_string(GetCurrentThreadId()) +
      "}:\tNo usable QenLogArchivePassword is set, the log will be emptied, not archived!\r\n";
  const size_t at = log.find(notice, 9 << 20);
  ASSERT_NE(std::string::npos, at) << log.substr(9 << 20);
  EXPECT_EQ(std::string::npos, log.find(notice, at + 1));
  // Not after the start line, which the load writes under the loader lock.
  const size_t lineStart = log.rfind("\r\n", at) + 2;
  const size_t previous = log.rfind("\r\n", lineStart - 3) + 2;
  const std::string before = log.substr(previous, lineStart - previous);
  EXPECT_EQ(std::string::npos, before.find("QenMod")) << before;
  EXPECT_LT(log.find("QenMod Started!", 9 << 20), at);
  EXPECT_GT(log.find("QenMod Stopped!", 9 << 20), at);
}

}  // namespace
