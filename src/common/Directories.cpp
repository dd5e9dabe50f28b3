/*
 * Finds the folders of the host executable and the process, and moves the current directory to a
 * file's folder. The queries report failure as an empty string. The guard builds on them: it saves
 * the directory, switches, and restores on destruction. The current directory is shared by the
 * whole process, so other threads see the switch too.
 */
#include "common/Directories.h"

#include <string_view>

#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/Process.h"

namespace corvalelib {

namespace {

constexpr size_t kMaxDirectoryChars = 255;

// The drive and folder part of a path, as far as its last separator.
std::u16string_view FolderOf(std::u16string_view path) {
  const size_t separator = path.find_last_of(u"\\/");
  if (separator != std::u16string_view::npos) return path.substr(0, separator + 1);
  // Without a separator, "C:x" gives "C:" and "x" gives nothing.
  return path.size() >= 2 && path[1] == u':' ? path.substr(0, 2) : std::u16string_view();
}

}  // namespace

std::u16string GetModuleDir() {
  char16_t path[platform::kMaxPath];
  const uint32_t n = platform::GetModuleFileName(path, platform::kMaxPath);
  // A result equal to the buffer size means the name was cut.
  if (n == 0 || n >= platform::kMaxPath) return {};
  const std::u16string_view folder = FolderOf(std::u16string_view(path, n));
  if (folder.empty() || (folder.back() != u'\\' && folder.back() != u'/')) return {};
  return std::u16string(folder);
}

std::u16string GetCurrentDir() {
  const uint32_t size = platform::GetCurrentDirectory(0, nullptr);
  if (size == 0) return {};
  std::u16string folder(size, u'\0');
  const uint32_t n = platform::GetCurrentDirectory(size, folder.data());
  // The first call's size counts the terminator, the second call's result does not, so n reaches
  // size only if the directory changed to a longer one in between.
  if (n == 0 || n >= size) return {};
  folder.resize(n);
  return folder;
}

std::u16string CurrentDirOfFile(std::u16string_view path) {
  const std::u16string_view folder = FolderOf(path);
  // The drive's two characters are not counted: "C:\a\" measures 3.
  const size_t drive = folder.size() >= 2 && folder[1] == u':' ? 2 : 0;
  if (folder.size() - drive > kMaxDirectoryChars) return {};
  return std::u16string(folder);
}

uint32_t SetCurrentDirToFileDir(const char16_t* path) {
  if (!path || !*path) return platform::kErrorInvalidParameter;
  const std::u16string folder = CurrentDirOfFile(path);
  // A longer folder would be cut to another one.
  if (folder.empty() && !FolderOf(path).empty()) return platform::kErrorInvalidParameter;
  if (!platform::SetCurrentDirectory(folder.c_str())) return platform::GetLastError();
  return platform::kErrorSuccess;
}

CurrentDirectoryGuard::CurrentDirectoryGuard(const char16_t* path) {
  if (!path || !*path) return;
  saved = GetCurrentDir();
  if (!saved.empty()) SetCurrentDirToFileDir(path);
}

CurrentDirectoryGuard::~CurrentDirectoryGuard() {
  if (saved.empty()) return;
  // Restoring may overwrite the last error, which the code after the scope may still read.
  const uint32_t error = platform::GetLastError();
  platform::SetCurrentDirectory(saved.c_str());
  platform::SetLastError(error);
}

}  // namespace corvalelib
