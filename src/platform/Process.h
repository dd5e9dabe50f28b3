// Processes and the process's current directory. A process runs hidden and without a console
// of its own; the sim runs real host programs (see sim/Sim.h).
#pragma once

#include <cstdint>

#include "platform/Handle.h"
#include "platform/Types.h"

namespace platform {

// CreateProcessW(nullptr, commandLine, ...) with no handle inheritance, the caller's
// environment, CREATE_NO_WINDOW and a start-up window of SW_HIDE. The new process starts in
// currentDirectory, or in the caller's current directory when it is null; the caller's own stays
// as it is. A currentDirectory that is no folder is ERROR_DIRECTORY. The program is the command
// line's first token; Windows may write into the line while it parses it, so it is writable. On
// success the process and its first thread, which the caller closes.
bool CreateProcess(char16_t* commandLine, const char16_t* currentDirectory, ProcessHandle* process,
                   ThreadHandle* thread);
// GetExitCodeProcess: kStillActive while the process runs.
bool GetExitCodeProcess(ProcessHandle process, uint32_t* exitCode);
// TerminateProcess: ends the process with exitCode; its handle is signalled once it has ended,
// which may be after the call returns. A process that has already ended is ERROR_ACCESS_DENIED.
bool TerminateProcess(ProcessHandle process, uint32_t exitCode);

// GetCurrentDirectoryW: the characters copied without the terminator; when the buffer is too
// small, the size needed with the terminator (and the buffer untouched); 0 on failure. The path
// has no trailing backslash except at a drive's root.
uint32_t GetCurrentDirectory(uint32_t capacity, char16_t* buffer);
// SetCurrentDirectoryW: ERROR_FILE_NOT_FOUND for a missing folder, ERROR_PATH_NOT_FOUND when
// its parent is missing too, ERROR_DIRECTORY for a file.
bool SetCurrentDirectory(const char16_t* path);

}  // namespace platform
