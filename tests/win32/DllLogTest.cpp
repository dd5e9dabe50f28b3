#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/win32/Win32.h"
#include "tests/win32/QenDll.h"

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

}  // namespace
