// Runs a command line hidden and waits a bounded time for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvalelib {

// Longest command line RunProcess takes, terminator included.
inline constexpr size_t kMaxCommandLineChars = 32768;
// The exit code of a program that RunProcess ended because it did not finish in time.
inline constexpr uint32_t kTimedOutExitCode = 1460;

// Runs the command line (its first token names the program) in currentDirectory (the caller's
// own when null, which stays as it is either way) and waits for it at most timeoutMs. True with
// the exit code and a last error of 0; false with the reason as the last error: 87 for a null or
// empty line, E_INVALIDARG for one without a terminator within kMaxCommandLineChars, the
// creation's error, 1460 when the wait does not end with the process done (the program is then
// ended), or the error of reading its exit code. The exit code is 0 from the length check on.
bool RunProcess(const char16_t* commandLine, const char16_t* currentDirectory, uint32_t timeoutMs,
                uint32_t* exitCode);

}  // namespace corvalelib
