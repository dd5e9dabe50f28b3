// Packs a log file into a password-protected archive beside it with the archiver "7z.exe" from
// the host executable's folder. Nothing here logs: it runs inside the file sink's Write, under
// the log's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Types.h"

namespace corvalelib {

inline constexpr char16_t kArchiverName[] = u"7z.exe";
inline constexpr char16_t kArchiveExtension[] = u".vrk";
inline constexpr size_t kArchiveCommandLineChars = 2048;  // terminator included
// The archiver runs under the log's lock, so every other line waits for it. It packs the 20 MiB
// that a log can reach in a few seconds; one that has not finished within a minute is taken for
// hung, ended, and the archive for failed.
inline constexpr uint32_t kArchiverWaitMs = 60000;

// The archive password is a string value beside the module's report dates (kCorvaleKeyPath);
// it has no built-in value. It must be 1 to kMaxArchivePasswordChars printable ASCII characters
// without blanks or double quotes, since it goes onto the archiver's command line.
inline constexpr char16_t kArchivePasswordValue[] = u"QenLogArchivePassword";
inline constexpr size_t kMaxArchivePasswordChars = 127;

// The password setting, read when made and wiped when it goes.
class ArchivePassword {
 public:
  ArchivePassword();
  ~ArchivePassword();
  ArchivePassword(const ArchivePassword&) = delete;
  ArchivePassword& operator=(const ArchivePassword&) = delete;

  // ERROR_SUCCESS for a usable password; else the registry's error (ERROR_FILE_NOT_FOUND when
  // none is set) or ERROR_INVALID_DATA for a value that is not a usable password.
  platform::WinError Error() const { return error; }
  std::u16string_view Text() const { return {text, length}; }

 private:
  char16_t text[kMaxArchivePasswordChars + 1];
  uint32_t length = 0;
  platform::WinError error;  // after text and length, which the read that sets it fills
};

// While one lives, on any thread, nothing is archived: the library image holds one while it is
// loaded and unloaded, which DllMain does under the loader lock, where no process may be created
// and the registry not be read.
class ArchiverPause {
 public:
  ArchiverPause();
  ~ArchiverPause();
  ArchiverPause(const ArchiverPause&) = delete;
  ArchiverPause& operator=(const ArchiverPause&) = delete;
};

// Whether an ArchiverPause lives.
bool ArchiverPaused();
// Whether a usable password is set; the caller's last error stays.
bool ArchivePasswordSet();

// Runs `"<module dir>7z.exe" a <path>.vrk -r -aoa -p<password> -m0=LZMA -mx9 "<path>"` with the
// log file's folder as the archiver's current directory; the host's own stays as it is. 0 when
// archived (exit code 0 or 1); otherwise 1208 for a higher exit code, 87 for a command line of
// more than 2047 characters or a path that names no file, the error of starting the archiver,
// 1460 when it did not end within kArchiverWaitMs (it is then ended), ERROR_FILE_NOT_FOUND when
// the host's folder is unknown, the password's error, or ERROR_POSSIBLE_DEADLOCK under a pause.
// The archive path is quoted when it holds a blank.
uint32_t ArchiveLog(const char16_t* path);

}  // namespace corvalelib
