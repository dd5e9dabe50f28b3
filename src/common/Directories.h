// The host executable's folder and the process's current directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvalelib {

// Drive and folder of the host process's executable, ending in a backslash; empty when its name
// cannot be had whole within 260 characters (a cut name could name another folder).
std::u16string GetModuleDir();
// The process's current directory; empty on any failure.
std::u16string GetCurrentDir();
// The drive and folder of a file's path, as far as its last separator ("C:" for "C:x"), when it
// can be a current directory; empty when the path has none or it is longer than 255 characters
// after the drive, since a shorter one would be another folder.
std::u16string CurrentDirOfFile(std::u16string_view path);
// Makes the drive and folder of path the current directory: 0, or 87 for an empty path or a
// folder of more than 255 characters, or the error of SetCurrentDirectoryW.
uint32_t SetCurrentDirToFileDir(const char16_t* path);

// Makes the folder of a file the current directory for its scope, then the one before again.
// An empty path changes nothing, nor does a current directory that cannot be read, since it
// could not be restored.
class CurrentDirectoryGuard {
 public:
  explicit CurrentDirectoryGuard(const char16_t* path);
  ~CurrentDirectoryGuard();
  CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
  CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

 private:
  std::u16string saved;
};

}  // namespace corvalelib
