/*
 * Wraps Win32 file and path calls, turning BOOL into bool and split 32-bit halves into 64-bit
 * values. A handle from CreateFile serves ReadFile or WriteFile according to the mode it was
 * opened with. On failure the reason stays in the thread's last error.
 */
#include "platform/Files.h"

#include <cstring>

#include "platform/win32/Win32.h"

namespace platform {

namespace {

// Joins the halves: high 1 and low 2 give 0x0000000100000002. The cast comes before the shift,
// since shifting a 32-bit value by 32 is undefined.
uint64_t ToUint64(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

bool GetSystemFolderPath(char16_t* buffer) {
  // A buffer that is too small gets the size needed and no promise about its contents.
  wchar_t path[kMaxPath];
  const UINT length = ::GetSystemDirectoryW(path, kMaxPath);
  // On success the length leaves out the terminator; for a short buffer it is the size needed,
  // terminator included. A length of kMaxPath or more therefore means nothing usable was written.
  if (length == 0 || length >= kMaxPath) return false;
  // The extra character is the terminator. The caller's buffer must hold up to kMaxPath
  // characters, as no capacity is passed.
  std::memcpy(buffer, path, (length + 1) * sizeof(wchar_t));
  return true;
}

uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) {
  // The null module names the process's executable, even when this code runs in a DLL. A result
  // equal to capacity means the path was cut short.
  return ::GetModuleFileNameW(nullptr, win32::W(buffer), capacity);
}

bool CreateDirectory(const char16_t* path) {
  return ::CreateDirectoryW(win32::W(path), nullptr) != FALSE;
}

bool DeleteFile(const char16_t* path) { return ::DeleteFileW(win32::W(path)) != FALSE; }

bool GetFileAttributesEx(const char16_t* path, FileAttributeData* data) {
  WIN32_FILE_ATTRIBUTE_DATA raw;
  if (!::GetFileAttributesExW(win32::W(path), GetFileExInfoStandard, &raw)) return false;
  data->attributes = raw.dwFileAttributes;
  data->creationTime = ToUint64(raw.ftCreationTime);
  data->lastAccessTime = ToUint64(raw.ftLastAccessTime);
  data->lastWriteTime = ToUint64(raw.ftLastWriteTime);
  data->size = (static_cast<uint64_t>(raw.nFileSizeHigh) << 32) | raw.nFileSizeLow;
  return true;
}

FileHandle CreateFile(const char16_t* path, FileOpenMode mode) {
  // Others may read, write, rename or delete the file while this handle is open.
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case FileOpenMode::kRead:
      break;
    case FileOpenMode::kAppend:
      // Append access without FILE_WRITE_DATA makes each write land at the file's current end,
      // wherever other writers have moved it. Such a handle can't read.
      access = FILE_APPEND_DATA | SYNCHRONIZE;
      disposition = OPEN_ALWAYS;
      break;
    case FileOpenMode::kTruncate:
      access = GENERIC_WRITE;
      // Creates a missing file and empties an existing one.
      disposition = CREATE_ALWAYS;
      break;
  }
  return win32::FromWin<FileHandle>(::CreateFileW(win32::W(path), access, kShareAll, nullptr,
                                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool WriteFile(FileHandle file, const void* data, uint32_t bytes, uint32_t* written) {
  DWORD done = 0;
  const bool ok = ::WriteFile(win32::ToWin(file), data, bytes, &done, nullptr) != FALSE;
  // Set on failure too, from a count that starts at 0.
  if (written) *written = done;
  return ok;
}

bool ReadFile(FileHandle file, void* buffer, uint32_t bytes, uint32_t* read) {
  DWORD done = 0;
  // At the end of a file this succeeds with 0 bytes read, so a read loop must test the count as
  // well as the result.
  const bool ok = ::ReadFile(win32::ToWin(file), buffer, bytes, &done, nullptr) != FALSE;
  if (read) *read = done;
  return ok;
}

}  // namespace platform
