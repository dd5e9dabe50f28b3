// QEN.dll as a host loads it (the host seam qenhost uses), the calling thread's queue in
// Windows' terms, the module's log.
#pragma once

#include <string>

#include "QEN.h"
#include "tools/host/Host.h"
#include "tools/host/win32/ThreadQueue.h"

using QenDll = host::Module;
using host::win32::CreateThreadQueue;
using host::win32::DropThreadMessages;
using host::win32::TakeThreadMessage;

// The module's log file, read as bytes; its first line that holds `text` (without CR LF), or
// the empty string.
std::string ReadLog();
std::string LogLineWith(const std::string& text);
void DeleteLog();
