#include "common/ProcessRunner.h"

#include <vector>

#include "common/SecureZero.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/Sync.h"

namespace corvalelib {

namespace {

// TerminateProcess returns before the program has ended; its files are closed once it has.
constexpr uint32_t kEndedWaitMs = 5000;

}  // namespace

bool RunProcess(const char16_t* commandLine, const char16_t* currentDirectory, uint32_t timeoutMs,
                uint32_t* exitCode) {
  if (!commandLine || !*commandLine || !exitCode) {
    platform::SetLastError(platform::kErrorInvalidParameter);
    return false;
  }
  *exitCode = 0;
  size_t length = 0;
  while (length < kMaxCommandLineChars && commandLine[length]) ++length;
  if (length == kMaxCommandLineChars) {
    platform::SetLastError(static_cast<uint32_t>(platform::kEInvalidArg));
    return false;
  }
  // CreateProcessW may write into the line it parses; the copy may carry a password, so it is
  // wiped before it is freed.
  std::vector<char16_t> line(commandLine, commandLine + length + 1);
  struct Wipe {
    std::vector<char16_t>& line;
    ~Wipe() { SecureZero(line.data(), line.size() * sizeof(char16_t)); }
  } wipe{line};

  platform::UniqueProcess process;
  platform::UniqueThread thread;
  if (!platform::CreateProcess(line.data(), currentDirectory, process.put(), thread.put()))
    return false;
  uint32_t error = platform::kErrorSuccess;
  if (platform::WaitForSingleObject(process.get(), timeoutMs) != platform::kWaitObject0) {
    // A program left running would go on with what it was given (a log file that is written
    // again meanwhile) after its caller has given up on it.
    error = platform::kErrorTimeout;
    if (platform::TerminateProcess(process.get(), kTimedOutExitCode))
      platform::WaitForSingleObject(process.get(), kEndedWaitMs);
  } else if (!platform::GetExitCodeProcess(process.get(), exitCode)) {
    error = platform::GetLastError();
  }
  // The owners close both handles on the way out and keep this value.
  platform::SetLastError(error);
  return error == platform::kErrorSuccess;
}

}  // namespace corvalelib
