/*
 * Reads and deletes the module's log straight from disk, under config\cvllog in the system folder;
 * a log that can't be opened reads as empty.
 */
#include "tests/win32/QenDll.h"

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

void DeleteLog() { DeleteFileW(LogPath().c_str()); }
