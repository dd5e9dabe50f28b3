// QEN.dll as a host loads it (qenhost's loader), the calling thread's queue, the module's log.
#pragma once

#include <string>

#include "QEN.h"
#include "platform/win32/ThreadQueue.h"
#include "tools/qenhost/QenLibrary.h"

using QenDll = qenhost::QenLibrary;
using platform::win32::CreateThreadQueue;
using platform::win32::TakeThreadMessage;

// The module's log file, read as bytes; its first line that holds `text` (without CR LF), or
// the empty string.
std::string ReadLog();
std::string LogLineWith(const std::string& text);
void DeleteLog();
