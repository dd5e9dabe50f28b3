// What a contract test needs from the machine it runs on: a fresh platform and a folder of
// its own, named as Windows names folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace contract {

// A just-booted platform (the sim is reset; Windows is left as it is), its current directory
// on the scratch folder's drive, nothing seen of its debugger output yet.
void ResetPlatform();
// An empty folder for the calling test, with a trailing backslash.
std::u16string ScratchFolder();
// The process's current directory (SetCurrentDirectoryW).
void SetCurrentFolder(const std::u16string& folder);
// The names in a folder as the file system keeps them, without "." and "..".
std::vector<std::u16string> FolderEntries(const std::u16string& folder);
// Removes a folder with everything in it.
void RemoveFolder(const std::u16string& folder);

// What a listener without a debugger saw of OutputDebugStringW since ResetPlatform, one entry
// per report (a newer Windows may report a text twice: wide, then in the ANSI code page).
std::vector<std::u16string> DebugOutputSeen();

// A WMI namespace of the machine with a class of exactly one object and a class of none:
// Windows' root\cimv2 with Win32_OperatingSystem (Caption a string, Primary true, OSLanguage
// a 32-bit integer) and Win32_TapeDrive, which a machine without a tape drive leaves empty
// (Wine has no such class and answers as for an empty one). The sim is given the same.
struct WmiSample {
  std::u16string nameSpace;
  std::u16string oneObjectClass;
  std::u16string emptyClass;
};
WmiSample ProvideWmiSample();

// Gives the calling thread a message queue, as PeekMessage does on Windows.
void CreateMessageQueue();
// Whether a queue refuses posts beyond Windows' default quota of 10,000 waiting messages:
// Windows and the sim do, Wine (8.0) takes any number.
bool QueueHasPostQuota();
struct Message {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
// Takes the oldest thread message of the calling thread, waiting at most timeoutMs.
bool TakeMessage(Message* message, uint32_t timeoutMs);

// A top-level window with the title that answers WM_COPYDATA with `reply` and keeps what it
// receives; destroyed by DestroyTitledWindow.
platform::WindowHandle CreateTitledWindow(const std::u16string& title, intptr_t reply);
void DestroyTitledWindow(platform::WindowHandle window);
struct CopyData {
  uintptr_t identifier;
  std::string bytes;
};
std::vector<CopyData> CopyDataReceived(platform::WindowHandle window);

}  // namespace contract
