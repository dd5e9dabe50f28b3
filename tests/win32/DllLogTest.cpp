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

}  // namespace
