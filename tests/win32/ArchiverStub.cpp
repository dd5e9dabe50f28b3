// A stand-in for the archiver, built as "7z.exe" beside the Windows test programs, where
// ArchiveLog looks for it. It writes how it was started to the file that QEN_STUB_RECORD names,
// in UTF-16, a line each: its command line, its current directory, STARTF_USESHOWWINDOW (0 or
// 1), the show state, how many processes share its console (0 without one) and its process id.
// Then it waits until the file that QEN_STUB_WAIT_FOR names exists (at most 30 s), sleeps
// QEN_STUB_SLEEP_MS and exits with QEN_STUB_EXIT (0 when unset).
#include <string>

#include "tests/support/win32/Windows.h"

namespace {

std::wstring Variable(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD n = GetEnvironmentVariableW(name, value, 1024);
  return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

}  // namespace

int main() {
  const std::wstring record = Variable(L"QEN_STUB_RECORD");
  if (!record.empty()) {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    DWORD consoleProcesses[16];
    const std::wstring text = std::wstring(GetCommandLineW()) + L"\n" + folder + L"\n" +
                              ((startup.dwFlags & STARTF_USESHOWWINDOW) ? L"1" : L"0") + L"\n" +
                              std::to_wstring(startup.wShowWindow) + L"\n" +
                              std::to_wstring(GetConsoleProcessList(consoleProcesses, 16)) + L"\n" +
                              std::to_wstring(GetCurrentProcessId()) + L"\n";
    HANDLE file = CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written,
                nullptr);
      CloseHandle(file);
    }
  }
  const std::wstring waitFor = Variable(L"QEN_STUB_WAIT_FOR");
  for (int i = 0; !waitFor.empty() && i < 3000; ++i) {
    if (GetFileAttributesW(waitFor.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(10);
  }
  const std::wstring sleep = Variable(L"QEN_STUB_SLEEP_MS");
  if (!sleep.empty()) Sleep(std::stoul(sleep));
  const std::wstring exit = Variable(L"QEN_STUB_EXIT");
  return exit.empty() ? 0 : static_cast<int>(std::stoul(exit));
}
