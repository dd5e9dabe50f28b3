#include "common/log/LogArchive.h"

#include <atomic>
#include <iterator>
#include <string>

#include "common/Directories.h"
#include "common/ProcessRunner.h"
#include "common/RegKey.h"
#include "common/SecureZero.h"
#include "platform/LastError.h"
#include "platform/Registry.h"

namespace corvalelib {

namespace {

std::atomic<int> pauses{0};

bool IsPasswordCharacter(char16_t c) { return c > u' ' && c <= u'~' && c != u'"'; }

// The archiver's command line in a fixed buffer that is wiped when it goes (it holds the
// password); what does not fit marks the line as too long.
class CommandLine {
 public:
  ~CommandLine() { SecureZero(text, sizeof(text)); }
  void Append(std::u16string_view part) {
    if (length + part.size() >= kArchiveCommandLineChars) {
      fits = false;
      return;
    }
    part.copy(text + length, part.size());
    length += part.size();
    text[length] = 0;
  }
  void AppendQuoted(std::u16string_view path) {
    Append(u"\"");
    Append(path);
    Append(u"\"");
  }
  bool Fits() const { return fits; }
  const char16_t* Text() const { return text; }

 private:
  char16_t text[kArchiveCommandLineChars] = {};
  size_t length = 0;
  bool fits = true;
};

}  // namespace

ArchivePassword::ArchivePassword()
    : error(platform::RegGetString(platform::kHkeyLocalMachine, kCorvaleKeyPath,
                                   kArchivePasswordValue, text, std::size(text), &length)) {
  if (error != platform::WinError(platform::kErrorSuccess)) return;
  bool usable = length > 0;
  for (uint32_t i = 0; i < length; ++i) usable = usable && IsPasswordCharacter(text[i]);
  if (!usable) error = platform::WinError(platform::kErrorInvalidData);
}

ArchivePassword::~ArchivePassword() { SecureZero(text, sizeof(text)); }

ArchiverPause::ArchiverPause() { pauses.fetch_add(1); }
ArchiverPause::~ArchiverPause() { pauses.fetch_sub(1); }

bool ArchiverPaused() { return pauses.load() > 0; }

bool ArchivePasswordSet() {
  const uint32_t error = platform::GetLastError();
  const bool usable = ArchivePassword().Error() == platform::WinError(platform::kErrorSuccess);
  platform::SetLastError(error);
  return usable;
}

uint32_t ArchiveLog(const char16_t* path) {
  if (ArchiverPaused()) return platform::kErrorPossibleDeadlock;
  const std::u16string_view log = path ? path : u"";
  // A folder would be packed whole, and a quote would end the quoted path early.
  if (log.empty() || log.back() == u'\\' || log.back() == u'/' ||
      log.find(u'"') != std::u16string_view::npos)
    return platform::kErrorInvalidParameter;
  const ArchivePassword password;
  if (password.Error() != platform::WinError(platform::kErrorSuccess))
    return password.Error().Value();
  // Only the full path: a bare "7z.exe" would be looked for along the search path, where any
  // program of that name could be run in its place.
  std::u16string archiver = GetModuleDir();
  if (archiver.empty()) return platform::kErrorFileNotFound;
  archiver += kArchiverName;

  const std::u16string archive = std::u16string(log) + kArchiveExtension;
  CommandLine line;
  line.AppendQuoted(archiver);
  line.Append(u" a ");
  if (archive.find_first_of(u" \t") != std::u16string::npos) {
    line.AppendQuoted(archive);
  } else {
    line.Append(archive);
  }
  line.Append(u" -r -aoa -p");
  line.Append(password.Text());
  line.Append(u" -m0=LZMA -mx9 ");
  line.AppendQuoted(log);
  if (!line.Fits()) return platform::kErrorInvalidParameter;

  // The archiver's own current directory: the host's is the whole process's, and a host thread
  // that opened a relative path meanwhile would land in the log's folder. A folder that cannot
  // be a current directory leaves the archiver in the host's.
  const std::u16string folder = CurrentDirOfFile(log);
  uint32_t exitCode = 0;
  if (!RunProcess(line.Text(), folder.empty() ? nullptr : folder.c_str(), kArchiverWaitMs,
                  &exitCode))
    return platform::GetLastError();
  // 1 is the archiver's warning (a file it could not read whole); the archive is made.
  return exitCode > 1 ? platform::kErrorExtendedError : platform::kErrorSuccess;
}

}  // namespace corvalelib
