/*
 * Starts a hidden child process, reads its exit code or ends it, and gets or sets the current
 * directory. CreateProcess hands out a process and a thread handle, both for the caller to close.
 */
#include "platform/Process.h"

#include "platform/win32/Win32.h"

namespace platform {

// commandLine must be writable, as CreateProcessW may modify it in place.
bool CreateProcess(char16_t* commandLine, const char16_t* currentDirectory, ProcessHandle* process,
                   ThreadHandle* thread) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // Without this flag wShowWindow is ignored.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  // A console program gets no console: nothing shows, and nothing of it goes into the host's.
  if (!::CreateProcessW(nullptr, win32::W(commandLine), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, win32::W(currentDirectory), &startup, &info))
    return false;
  *process = win32::FromWin<ProcessHandle>(info.hProcess);
  *thread = win32::FromWin<ThreadHandle>(info.hThread);
  return true;
}

bool GetExitCodeProcess(ProcessHandle process, uint32_t* exitCode) {
  // A process still running reports STILL_ACTIVE (259), so wait on the handle before taking the
  // code as final.
  DWORD code = 0;
  if (!::GetExitCodeProcess(win32::ToWin(process), &code)) return false;
  *exitCode = code;
  return true;
}

bool TerminateProcess(ProcessHandle process, uint32_t exitCode) {
  // Returns once termination is requested; the process may not have ended yet.
  return ::TerminateProcess(win32::ToWin(process), exitCode) != FALSE;
}

uint32_t GetCurrentDirectory(uint32_t capacity, char16_t* buffer) {
  // Returns the length without the terminator, or, if capacity is too small, the size needed with
  // it.
  return ::GetCurrentDirectoryW(capacity, win32::W(buffer));
}

bool SetCurrentDirectory(const char16_t* path) {
  return ::SetCurrentDirectoryW(win32::W(path)) != FALSE;
}

}  // namespace platform
