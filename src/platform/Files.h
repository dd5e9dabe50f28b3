// Files and directories. The sim uses the real file system below a root folder of the test's
// choosing, so paths look as they do on Windows ("C:\Windows\System32\...").
#pragma once

#include <cstdint>

#include "platform/Handle.h"
#include "platform/Types.h"

namespace platform {

inline constexpr uint32_t kMaxPath = 260;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeArchive = 0x20;
inline constexpr uint32_t kFileAttributeNormal = 0x80;

// WIN32_FILE_ATTRIBUTE_DATA; times are FILETIME values (100 ns since 1601-01-01 UTC).
struct FileAttributeData {
  uint32_t attributes;
  uint64_t creationTime;
  uint64_t lastAccessTime;
  uint64_t lastWriteTime;
  uint64_t size;
};

inline constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;
inline constexpr uint64_t kFileTimeTicksPerSecond = 10000000ull;

// Seconds since 1970-01-01 UTC, as the C runtime's stat reports a FILETIME.
inline int64_t FileTimeToUnixSeconds(uint64_t fileTime) {
  return (static_cast<int64_t>(fileTime) - static_cast<int64_t>(kFileTimeUnixEpoch)) /
         static_cast<int64_t>(kFileTimeTicksPerSecond);
}

// GetSystemDirectoryW: the system directory (the shell's CSIDL_SYSTEM folder) into a buffer of
// kMaxPath characters, without a trailing backslash. kernel32's, not shell32's: the log finds
// its folder under the loader lock, where shell32 must not be loaded. False, the buffer left
// alone, when it fails or does not fit.
bool GetSystemFolderPath(char16_t* buffer);

// GetModuleFileNameW(nullptr, ...): the host executable's full path; the number of characters
// copied, 0 on failure; a path that does not fit is cut and ERROR_INSUFFICIENT_BUFFER set.
uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity);

// CreateDirectoryW: creates the last level only; fails with ERROR_ALREADY_EXISTS if present.
bool CreateDirectory(const char16_t* path);
bool DeleteFile(const char16_t* path);

// GetFileAttributesExW(GetFileExInfoStandard).
bool GetFileAttributesEx(const char16_t* path, FileAttributeData* data);

enum class FileOpenMode {
  kRead,      // existing file, reading
  kAppend,    // open or create, every write goes to the end
  kTruncate,  // create or empty, writing
};

// CreateFileW with every sharing mode allowed (other processes may read, write and delete the
// file meanwhile); kInvalidHandle on failure.
FileHandle CreateFile(const char16_t* path, FileOpenMode mode);
bool WriteFile(FileHandle file, const void* data, uint32_t bytes, uint32_t* written);
bool ReadFile(FileHandle file, void* buffer, uint32_t bytes, uint32_t* read);

}  // namespace platform
