/*
 * Finds, reads and deletes the module's log below the system folder, reading the file anew on each
 * call.
 */
#include "tests/support/win32/QenDll.h"

#include <shlobj.h>

#include <fstream>
#include <sstream>

namespace {

std::wstring LogPath() {
  wchar_t system[MAX_PATH];
  SHGetSpecialFolderPathW(nullptr, system, CSIDL_SYSTEM, TRUE);
  return std::wstring(system) + L"\\config\\cvllog\\QEN.log";
}

}  // namespace

std::string ReadLog() {
  std::ifstream in(LogPath().c_str(), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string LogLineWith(const std::string& text) {
  const std::string log = ReadLog();
  const size_t at = log.find(text);
  if (at == std::string::npos) return "";
  // For "de" in "ab", CR LF, "cdef", the match is at 5 and the CR at 2, so the line begins at 4
  // and is "cdef".
  const size_t start = log.rfind("\r\n", at);
  const size_t begin = start == std::string::npos ? 0 : start + 2;
  return log.substr(begin, log.find("\r\n", at) - begin);
}

void DeleteLog() { DeleteFileW(LogPath().c_str()); }
